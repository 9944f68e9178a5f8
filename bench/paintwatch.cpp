// Starts a program, and measures from outside the time until its first top-level window shows
// painted content, and its peak resident memory. One line of output: "<milliseconds> <peak KiB>".
//
// Painted means that one row of the window, across the heading text both programs draw, holds
// more than one colour. Reading one row keeps the watcher from slowing the X server down.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool Painted(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return false;
  }
  constexpr int kRow = 40;
  if (attributes.height <= kRow) {
    return false;
  }
  XImage* image = XGetImage(display, window, 0, kRow, static_cast<unsigned>(attributes.width), 1,
                            AllPlanes, ZPixmap);
  if (image == nullptr) {
    return false;
  }
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int x = 0; x < image->width && !varied; ++x) {
    varied = XGetPixel(image, x, 0) != first;
  }
  XDestroyImage(image);
  return varied;
}

long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: paintwatch PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  Window window = 0;
  while (window == 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root) {
      window = event.xmap.window;
    }
  }
  while (!Painted(display, window)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Let start-up finish what it does after the first paint (the first clock tick included).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long peak = PeakKiB(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::printf("%.1f %ld\n", ms, peak);
  return 0;
}
