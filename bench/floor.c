/* The floor for a window with text: one X11 window of the settings window's size with one line
 * of anti-aliased Xft text in it, and nothing else. */
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 192, 123, 928, 608, 0,
                                      BlackPixel(display, screen), WhitePixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XStoreName(display, window, "floor");
  XMapWindow(display, window);
  XftFont* font = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "Liberation Sans",
                              XFT_PIXEL_SIZE, XftTypeDouble, 31.0, NULL);
  XftDraw* draw = XftDrawCreate(display, window, DefaultVisual(display, screen),
                                DefaultColormap(display, screen));
  XftColor color;
  XftColorAllocName(display, DefaultVisual(display, screen), DefaultColormap(display, screen),
                    "black", &color);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      const char text[] = "Configuration Utility";
      XftDrawStringUtf8(draw, &color, font, 136, 48, (const FcChar8*)text, sizeof text - 1);
      XFlush(display);
    }
  }
}
