#include "x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

namespace e2e {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) {
      return true;
    }
    Sleep(25);
  }
  return done();
}

bool WaitUntil(double seconds, const std::function<bool()>& done, const Cause& cannot) {
  std::string why;
  const bool ended = WaitUntil(seconds, [&] {
    if (done()) {
      return true;
    }
    why = cannot ? cannot() : std::string();
    return !why.empty();
  });
  if (ended && !why.empty()) {
    // Said once a test: every wait after it stops for the same cause.
    static std::pair<const testing::TestInfo*, std::string> said;
    const std::pair now(testing::UnitTest::GetInstance()->current_test_info(), why);
    if (now != said) {
      std::printf("Stopped waiting: %s\n", why.c_str());
      std::fflush(stdout);
      said = now;
    }
    return false;
  }
  return ended;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::vector<std::string>& environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& variable : environment) {
      putenv(const_cast<char*>(variable.c_str()));
    }
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    // Nothing of ours may hold the test runner's output open.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

namespace {

// A Wine prefix of the test program's own, made from the one it is given: Wine keeps one server
// per prefix, bound to the X server of its first program, and the drives and settings a test
// changes are the prefix's. Wine's programs and libraries, which it only reads, are hard links;
// what it writes (the registry, its settings) is copied.
class WinePrefix {
 public:
  void MakeFrom(const std::string& base) {
    namespace fs = std::filesystem;
    static const std::set<std::string> kReadOnly = {".dll", ".exe",      ".sys", ".drv", ".ocx",
                                                    ".cpl", ".acm",      ".tlb", ".nls", ".ds",
                                                    ".com", ".msstyles", ".icm"};
    std::string pattern = (fs::temp_directory_path() / "dvrsetup-wine-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("no folder for a Wine prefix");
    }
    folder_ = pattern;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
      const fs::path to = folder_ / it->path().lexically_relative(base);
      if (it->is_symlink()) {
        fs::copy_symlink(it->path(), to);
      } else if (it->is_directory()) {
        fs::create_directory(to);
      } else if (kReadOnly.count(it->path().extension().string()) != 0) {
        fs::create_hard_link(it->path(), to);
      } else {
        fs::copy_file(it->path(), to);
      }
    }
    setenv("WINEPREFIX", folder_.c_str(), 1);
  }
  bool Made() const { return !folder_.empty(); }
  // Its server and every program on it, then its files.
  void End() {
    if (!folder_.empty()) {
      Shell("wineserver -k 2>/dev/null; wineserver -w 2>/dev/null");
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
    }
  }
  ~WinePrefix() { End(); }

 private:
  std::filesystem::path folder_;
};

// Whether the window manager answers a request within `seconds`: a window of the test's own,
// never mapped, asks for the extents its frame would have, which the manager sets on it. Asked
// again while waiting, since a request that comes before the manager listens is lost.
bool ManagerAnswers(double seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  const Window probe =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  const bool answered = WaitUntil(seconds, [&] {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool set = XGetWindowProperty(display, probe, extents, 0, 4, False, AnyPropertyType,
                                        &type, &format, &items, &after, &data) == Success &&
                     items == 4;
    if (data != nullptr) {
      XFree(data);
    }
    return set;
  });
  XDestroyWindow(display, probe);
  XCloseDisplay(display);
  return answered;
}

struct XServer {
  pid_t xvfb = -1;
  pid_t wm = -1;
  WinePrefix wine;
  ~XServer() {
    wine.End();  // before the X server its programs are on
    for (pid_t p : {wm, xvfb}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }
};
}  // namespace

namespace {

// A window that goes between its id being read and its pixels is no failure of the test's.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

Display* TestDisplay() {
  static Display* const display = [] {
    XSetErrorHandler(IgnoreXErrors);
    return XOpenDisplay(nullptr);
  }();
  return display;
}

// How far a mask's lowest bit lies from bit 0.
int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

std::string WindowPixels(const std::string& window, int x, int y, int width, int height) {
  Display* display = TestDisplay();
  const ::Window id = std::strtoul(window.c_str(), nullptr, 0);
  if (display == nullptr || id == 0 || width <= 0 || height <= 0) {
    return {};
  }
  // The server gives only what lies on the screen: the part of the rectangle that does.
  int left = 0, top = 0;
  ::Window child = 0;
  if (XTranslateCoordinates(display, id, DefaultRootWindow(display), x, y, &left, &top, &child) ==
      0) {
    return {};
  }
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  x += std::max(0, -left);
  y += std::max(0, -top);
  width = std::min(width - std::max(0, -left), screenWidth - std::max(left, 0));
  height = std::min(height - std::max(0, -top), screenHeight - std::max(top, 0));
  if (width <= 0 || height <= 0) {
    return {};
  }
  XImage* image = XGetImage(display, id, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return {};
  }
  std::string rgb;
  rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      for (const unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask}) {
        rgb.push_back(static_cast<char>((pixel & mask) >> ShiftOf(mask)));
      }
    }
  }
  XDestroyImage(image);
  return rgb;
}

bool Active(const std::string& window) {
  return Trim(Shell("xdotool getactivewindow 2>/dev/null")) == window;
}

bool HasKeyboard(const std::string& window) {
  Display* display = TestDisplay();
  if (display == nullptr) {
    return false;
  }
  const Window wanted = std::strtoul(window.c_str(), nullptr, 0);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may be on a window inside the toplevel, as a toolkit's own focus window.
  while (focus != 0 && focus != PointerRoot && focus != wanted) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) {
      return false;
    }
    XFree(children);
    focus = focus == root ? 0 : parent;
  }
  return focus == wanted;
}

bool ActivateWindow(const std::string& window, const Cause& cannot) {
  return WaitUntil(
      30,
      [&window] {
        Shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        return Active(window) && HasKeyboard(window);
      },
      cannot);
}

PlainWindow::PlainWindow() {
  if (Display* display = TestDisplay()) {
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 120, 80, 0, 0,
                                  WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window_, "plain");
    XMapWindow(display, window_);
    XFlush(display);
  }
}

PlainWindow::~PlainWindow() {
  if (Display* display = TestDisplay(); display != nullptr && window_ != 0) {
    XDestroyWindow(display, window_);
    XFlush(display);
  }
}

std::pair<int, int> WindowSize(const std::string& window) {
  Display* display = TestDisplay();
  XWindowAttributes attributes = {};
  if (display == nullptr ||
      XGetWindowAttributes(display, std::strtoul(window.c_str(), nullptr, 0), &attributes) == 0) {
    return {0, 0};
  }
  return {attributes.width, attributes.height};
}

std::string OnlyTheLayoutsFaces(const std::string& folder) {
  const std::string face = Shell("fc-match -f '%{file}' 'Liberation Sans'");
  const std::string file = folder + "/fonts.conf";
  std::ofstream(file) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>"
                      << face.substr(0, face.rfind('/')) << "</dir><cachedir>" << folder
                      << "/cache</cachedir><include ignore_missing=\"yes\">/etc/fonts/conf.d"
                      << "</include></fontconfig>\n";
  return file;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  pclose(pipe);
  return out;
}

int PixelsPerInch() {
  const char* dpi = std::getenv("DVR_TEST_DPI");
  return dpi != nullptr && std::atoi(dpi) > 0 ? std::atoi(dpi) : 96;
}

int Scaled(int designPixels) {
  return (designPixels * PixelsPerInch() + 48) / 96;
}

bool UnderWine() {
  return std::getenv("DVR_TEST_EXE") != nullptr;
}

namespace {

// Beside the test programs' folder, where CTest starts them: found before any test enters a
// folder of its own.
const std::filesystem::path& Shots() {
  static const std::filesystem::path shots =
      std::filesystem::current_path().parent_path() / "screenshots";
  return shots;
}
[[maybe_unused]] const std::filesystem::path& kShotsFound = Shots();

// A failed test leaves a picture of its screen and says which windows were up: in a log alone, a
// lost click and an error box in the way look the same.

class FailureShots : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& test) override {
    test_ = &test;
    shot_ = false;
  }
  // At the test's first failure, while what it started is still up.
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed() || test_ == nullptr || shot_ || std::getenv("DISPLAY") == nullptr) {
      return;
    }
    shot_ = true;
    std::error_code ignored;
    const std::filesystem::path& shots = Shots();
    std::filesystem::create_directories(shots, ignored);
    std::string name = std::string("failed-") + test_->test_suite_name() + "." + test_->name() +
                       "-" + std::to_string(PixelsPerInch()) + (UnderWine() ? "-wine" : "") +
                       ".png";
    std::replace(name.begin(), name.end(), '/', '_');
    Shell("import -window root '" + (shots / name).string() + "' 2>/dev/null");
    std::printf(
        "The screen is in %s; its windows: %s\n", (shots / name).c_str(),
        Shell("xdotool search --onlyvisible --name '' getwindowname %@ 2>/dev/null | grep . | "
              "paste -sd '|'")
            .c_str());
    if (UnderWine()) {
      // Which of Wine's programs run, and what each waits in, when a Wine window does not come.
      std::printf("%s", Shell("ps -eo pid,ppid,etimes,stat,wchan:24,args | grep -E "
                              "'[w]ine|[.]exe' | cut -c1-200")
                            .c_str());
    }
  }
  const testing::TestInfo* test_ = nullptr;
  bool shot_ = false;
};

}  // namespace

void EnsureXServer() {
  static XServer server;
  if (UnderWine() && !server.wine.Made()) {
    const char* base = std::getenv("WINEPREFIX");
    if (base == nullptr) {
      throw std::runtime_error("the Wine tests need WINEPREFIX, a prefix made with wineboot");
    }
    server.wine.MakeFrom(base);
  }
  if (std::getenv("DISPLAY") != nullptr || server.xvfb > 0) {
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("pipe");
  }
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen =
        std::to_string(Scaled(1280)) + "x" + std::to_string(Scaled(800)) + "x24";
    const std::string dpi = std::to_string(PixelsPerInch());
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-dpi",
           dpi.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  server.xvfb = xvfb;
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start");
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  auto* shots = new FailureShots;  // the listeners own it
  testing::UnitTest::GetInstance()->listeners().Append(shots);
  if (const testing::TestInfo* now = testing::UnitTest::GetInstance()->current_test_info()) {
    shots->OnTestStart(*now);
  }
  if (PixelsPerInch() != 96) {
    Shell("echo 'Xft.dpi: " + std::to_string(PixelsPerInch()) + "' | xrdb -merge");
  }
  // Xvfb resets whenever its last client leaves and hangs up whoever connects meanwhile; with
  // -noreset the manager's first start is its only one.
  server.wm = Spawn({"openbox"});
  if (!WaitUntil(30, [] {
        return Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
               std::string::npos;
      })) {
    throw std::runtime_error("the window manager did not start");
  }
  // The manager announces itself before it answers requests such as frame extents.
  if (!ManagerAnswers(30)) {
    throw std::runtime_error("the window manager does not answer");
  }
}

}  // namespace e2e
