/* The floor for this window's whole first frame: plain Xlib and Xft, drawing on the first Expose
 * what the settings window shows at 96 dots per inch. Every caption in its face and size at its
 * place (eight fonts opened with XftFontOpen: seven sizes of Liberation Sans and the narrow face
 * for the one button), the nine group boxes, 25 radio circles, three buttons, the clock field
 * (empty until the first tick, as in the window) and a 64 x 64 picture. The heading is drawn
 * last, since the watcher waits for it. */
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <stdio.h>

/* `font` is one of the enum values below and picks the entry in both kFaces and the opened fonts.
   `y` can be a top edge because DrawText adds the ascent itself. */
struct Text {
  int font, x, y; /* y: the top of the text */
  const char* text;
};
/* Sizes count the pixels covered. XDrawRectangle reaches one pixel further than the width and
   height it is given, so outlines are drawn with a size one less than the box. */
struct Box {
  int x, y, w, h;
};

/* The order must match kFaces, which is indexed by these values. kFonts stays last, since it
   serves as the count; a face added without a kFaces entry would have a null family and size 0. */
enum { kHeading, kNotice, kLabel, kRadio, kClock, kButton, kNarrow, kForm, kFonts };

/* Sizes are in pixels, passed as XFT_PIXEL_SIZE, so the display's dots per inch do not scale them. */
static const struct {
  const char* family;
  double size;
} kFaces[kFonts] = {
    {"Liberation Sans", 31},        {"Liberation Sans", 17}, {"Liberation Sans", 20},
    {"Liberation Sans", 16},        {"Liberation Sans", 24}, {"Liberation Sans", 21},
    {"Liberation Sans Narrow", 21}, {"Liberation Sans", 19},
};

/* Places are in window coordinates. Button captions are not here because they are centred from
   their measured width. */
static const struct Text kLabels[] = {
    {kNotice, 288, 56, "Writes into /media/user/CAMERA"},
    {kLabel, 32, 96, "Date&Time Sync."},
    {kLabel, 32, 208, "Image Quality"},
    {kLabel, 32, 280, "Contrast"},
    {kLabel, 32, 352, "Sharpness"},
    {kLabel, 32, 424, "Saturation"},
    {kLabel, 472, 96, "White Balance"},
    {kLabel, 472, 208, "Time Stamp"},
    {kLabel, 472, 280, "Video Frame Size"},
    {kLabel, 472, 352, "Frequency of Optical Source"},
    {kLabel, 472, 424, "Audio Volume"},
};

/* kOptions refers to these by index, so reordering them moves radio buttons into other groups. */
static const struct Box kGroups[] = {
    {32, 232, 385, 41},  {32, 304, 385, 41},  {32, 376, 385, 41},
    {32, 448, 385, 41},  {472, 120, 385, 81}, {472, 232, 385, 41},
    {472, 304, 385, 41}, {472, 376, 385, 41}, {472, 448, 393, 41},
};

/* Options: the group they are in, their place in it, their caption. */
static const struct {
  /* x and y count from the group's top left corner. "Fluorescent" is {4, 256, 54}: group 4 starts
     at 472, 120, so the option lands at 728, 174. */
  int group, x, y;
  const char* caption;
} kOptions[] = {
    {0, 32, 18, "High"},         {0, 168, 18, "Middle"},   {0, 288, 18, "Low"},
    {1, 32, 18, "High"},         {1, 168, 18, "Middle"},   {1, 288, 18, "Low"},
    {2, 32, 18, "High"},         {2, 168, 18, "Middle"},   {2, 288, 18, "Low"},
    {3, 32, 18, "High"},         {3, 168, 18, "Middle"},   {3, 288, 18, "Low"},
    {4, 56, 24, "Auto"},         {4, 256, 24, "Cloudy"},   {4, 56, 54, "Daylight"},
    {4, 256, 54, "Fluorescent"}, {5, 56, 18, "Enable"},    {5, 256, 18, "Disable"},
    {6, 56, 18, "1920X1080"},    {6, 256, 18, "1280X720"}, {7, 56, 18, "50Hz"},
    {7, 256, 18, "60Hz"},        {8, 40, 18, "Max"},       {8, 176, 18, "Mid"},
    {8, 288, 18, "Min"},
};

/* Position matters here: the drawing loop gives the entry at index 2 the aqua caption. */
static const struct {
  struct Box box;
  int font;
  const char* caption;
} kButtons[] = {
    {{96, 520, 225, 33}, kNarrow, "Create configuration file"},
    {{376, 520, 137, 33}, kButton, "Exit"},
    {{576, 520, 225, 33}, kForm, "Default setting"},
};

static void DrawText(XftDraw* draw, XftColor* color, XftFont* font, int x, int top,
                     const char* text) {
  /* Xft wants the length in bytes, not characters, so the loop counts up to the terminator. */
  int length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  /* Xft places text by its baseline; adding the ascent turns the given top into that. */
  XftDrawStringUtf8(draw, color, font, x, top + font->ascent, (const FcChar8*)text, length);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const Colormap colormap = DefaultColormap(display, screen);
  /* These go to the server as raw pixel values, which gives the intended colours on a TrueColor
     visual laid out as 0xRRGGBB. */
  const unsigned long sky = 0xA6CAF0, white = 0xFFFFFF, grey = 0xF0F0F0, black = 0;
  /* With sky as the background the server fills exposed areas itself, so the loop never clears
     before drawing. */
  Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 192, 123, 928, 608, 0, black, sky);
  /* Selected before mapping, so that the first Expose cannot be missed. It waits in the queue
     while the fonts and colours are set up. */
  XSelectInput(display, window, ExposureMask);
  XStoreName(display, window, "floor");
  XMapWindow(display, window);

  XftFont* fonts[kFonts];
  for (int i = 0; i < kFonts; ++i) {
    fonts[i] = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, kFaces[i].family,
                           XFT_PIXEL_SIZE, XftTypeDouble, kFaces[i].size, NULL);
  }
  XftDraw* draw = XftDrawCreate(display, window, visual, colormap);
  XftColor text, aqua;
  XftColorAllocName(display, visual, colormap, "black", &text);
  XftColorAllocName(display, visual, colormap, "aqua", &aqua);
  /* One context serves every shape, so each drawing step sets its own foreground first. */
  GC gc = XCreateGC(display, window, 0, NULL);
  /* The picture: 64 x 64 pixels of the window's depth, made once. */
  XImage* picture = XCreateImage(display, visual, (unsigned)DefaultDepth(display, screen), ZPixmap,
                                 0, NULL, 64, 64, 32, 0);
  /* One unsigned per pixel suits an image of 32 bits per pixel, whose rows are 64 x 4 = 256 bytes. */
  static unsigned pixels[64 * 64];
  for (int i = 0; i < 64 * 64; ++i) {
    /* i / 64 is the row: rows 17 to 55 are dark, and the others take the window's background and
       blend into it. */
    pixels[i] = (i / 64 > 16 && i / 64 < 56) ? 0x3A4A5A : (unsigned)sky;
  }
  /* The image uses the static array in place. XDestroyImage would try to free it, so the image is
     kept for the life of the process. */
  picture->data = (char*)pixels;

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    /* `count` tells how many Expose events still follow; waiting for zero gives one full redraw
       for each batch. */
    if (event.type != Expose || event.xexpose.count != 0) {
      continue;
    }
    for (unsigned i = 0; i < sizeof kLabels / sizeof kLabels[0]; ++i) {
      DrawText(draw, &text, fonts[kLabels[i].font], kLabels[i].x, kLabels[i].y, kLabels[i].text);
    }
    for (unsigned i = 0; i < sizeof kGroups / sizeof kGroups[0]; ++i) {
      const struct Box* b = &kGroups[i];
      XSetForeground(display, gc, 0x808080);
      /* The frame starts 9 pixels below the box's top but keeps its bottom edge. For {32, 232,
         385, 41} the grey line runs from 32, 241 to 416, 272, and the white one below from 33, 242
         to 415, 271, one pixel inside. */
      XDrawRectangle(display, window, gc, b->x, b->y + 9, (unsigned)b->w - 1, (unsigned)b->h - 10);
      XSetForeground(display, gc, white);
      XDrawRectangle(display, window, gc, b->x + 1, b->y + 10, (unsigned)b->w - 3,
                     (unsigned)b->h - 12);
    }
    for (unsigned i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i) {
      const struct Box* g = &kGroups[kOptions[i].group];
      const int x = g->x + kOptions[i].x, y = g->y + kOptions[i].y;
      XSetForeground(display, gc, white);
      /* Arc angles are in 64ths of a degree. The disc comes before its outline, which it would
         otherwise cover. */
      XFillArc(display, window, gc, x, y + 2, 13, 13, 0, 360 * 64);
      XSetForeground(display, gc, 0x808080);
      XDrawArc(display, window, gc, x, y + 2, 12, 12, 0, 360 * 64);
      /* The circle is 13 pixels wide, which leaves a gap of 4 before the caption. */
      DrawText(draw, &text, fonts[kRadio], x + 17, y, kOptions[i].caption);
    }
    for (unsigned i = 0; i < sizeof kButtons / sizeof kButtons[0]; ++i) {
      const struct Box* b = &kButtons[i].box;
      XSetForeground(display, gc, grey);
      XFillRectangle(display, window, gc, b->x, b->y, (unsigned)b->w, (unsigned)b->h);
      XSetForeground(display, gc, 0x808080);
      XDrawRectangle(display, window, gc, b->x, b->y, (unsigned)b->w - 1, (unsigned)b->h - 1);
      XGlyphInfo extents;
      const char* caption = kButtons[i].caption;
      int length = 0;
      while (caption[length] != '\0') {
        ++length;
      }
      XftFont* font = fonts[kButtons[i].font];
      XftTextExtentsUtf8(display, font, (const FcChar8*)caption, length, &extents);
      /* Centred by the caption's advance width and the font's full height. A caption 200 pixels
         wide in a button of 225 starts (225 - 200) / 2 = 12 pixels in. */
      DrawText(draw, i == 2 ? &aqua : &text, font, b->x + (b->w - extents.xOff) / 2,
               b->y + (b->h - font->ascent - font->descent) / 2, caption);
    }
    XSetForeground(display, gc, white);
    XFillRectangle(display, window, gc, 64, 144, 329, 37);
    XSetForeground(display, gc, 0x808080);
    XDrawRectangle(display, window, gc, 64, 144, 328, 36);
    XPutImage(display, window, gc, picture, 0, 0, 704, 0, 64, 64);
    DrawText(draw, &text, fonts[kHeading], 136, 16, "Configuration Utility for Orvanta DVR");
    XFlush(display);
  }
}
