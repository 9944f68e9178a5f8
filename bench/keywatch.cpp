// Sends keys to a window and measures from outside the time from each key until the window has
// drawn what it did: until the pixels of a rectangle of it change. The keys go in turn, each
// pressed and released, as many times as asked. Prints each time in microseconds, one a line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Pixels(Display* display, Window window, int x, int y, int w, int h) {
  XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return {};
  }
  std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line * image->height));
  XDestroyImage(image);
  return bytes;
}

void Send(Display* display, Window window, KeyCode code, bool press) {
  XEvent event{};
  event.xkey.type = press ? KeyPress : KeyRelease;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = code;
  event.xkey.same_screen = True;
  event.xkey.time = CurrentTime;
  XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: keywatch WINDOW X Y W H COUNT KEY...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]),
            h = std::atoi(argv[5]), count = std::atoi(argv[6]);
  std::vector<KeyCode> keys;
  for (int i = 7; i < argc; ++i) {
    keys.push_back(XKeysymToKeycode(display, XStringToKeysym(argv[i])));
  }
  for (int i = 0; i < count; ++i) {
    const std::string before = Pixels(display, window, x, y, w, h);
    const auto start = std::chrono::steady_clock::now();
    const KeyCode code = keys[static_cast<std::size_t>(i) % keys.size()];
    Send(display, window, code, true);
    Send(display, window, code, false);
    XFlush(display);
    const auto limit = start + std::chrono::seconds(5);
    while (Pixels(display, window, x, y, w, h) == before &&
           std::chrono::steady_clock::now() < limit) {
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    std::fflush(stdout);
    // The window settles before the next key: what it draws next is that key's alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  return 0;
}
