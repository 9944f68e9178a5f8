#include "x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Unit1.h"
#include "fake_backend.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (done()) {
      return true;
    }
    Sleep(25);
  }
  return done();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder = "",
            const std::vector<std::string>& environment = {}) {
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

struct XServer {
  pid_t xvfb = -1;
  pid_t wm = -1;
  ~XServer() {
    for (pid_t p : {wm, xvfb}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }
};

}  // namespace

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

void EnsureXServer() {
  static XServer server;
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
           dpi.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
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
  if (PixelsPerInch() != 96) {
    Shell("echo 'Xft.dpi: " + std::to_string(PixelsPerInch()) + "' | xrdb -merge");
  }
  server.wm = Spawn({"openbox"});
  if (!WaitUntil(10, [] {
        return Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
               std::string::npos;
      })) {
    throw std::runtime_error("the window manager did not start");
  }
  // The manager announces itself before it answers requests such as frame extents.
  Sleep(1000);
}

Rect FrameOf(const std::string& window) {
  int x = 0, y = 0, w = 0, h = 0, left = 0, right = 0, top = 0, bottom = 0;
  const std::string info = Shell("xwininfo -id " + window);
  const auto number = [&info](const std::string& label) {
    const std::size_t at = info.find(label);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
  };
  x = number("Absolute upper-left X:");
  y = number("Absolute upper-left Y:");
  w = number("Width:");
  h = number("Height:");
  const std::string extents = Shell("xprop -id " + window + " _NET_FRAME_EXTENTS");
  std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top,
              &bottom);
  return {x - left, y - top, w + left + right, h + top + bottom};
}

std::string DvrsetupPath() {
  return DVRSETUP_PATH;
}

Point ControlMiddle(const std::string& name) {
  static testing_support::ScopedApplication scoped;
  static TForm1* form = [] {
    scoped.backend().pixelsPerInch = PixelsPerInch();
    TForm1* f = nullptr;
    scoped.app().CreateForm(f);
    return f;
  }();
  auto* control = dynamic_cast<TControl*>(form->FindComponent(name));
  if (control == nullptr) {
    throw std::runtime_error("no control " + name);
  }
  Point p{0, 0};
  for (TControl* c = control; c != nullptr && c != form; c = c->Parent()) {
    p.x += c->Left;
    p.y += c->Top;
  }
  if (dynamic_cast<TRadioButton*>(control) != nullptr) {
    return {p.x + Scaled(6), p.y + control->Height / 2};  // on the circle
  }
  return {p.x + control->Width / 2, p.y + control->Height / 2};
}

Dvrsetup::Dvrsetup(const Options& options) {
  std::vector<std::string> argv;
  if (options.unprivileged) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  argv.push_back(DvrsetupPath());
  pid_ = Spawn(argv, options.folder, options.environment);
}

Dvrsetup::~Dvrsetup() {
  if (!WaitForExit(0).has_value()) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Dvrsetup::WaitForWindow(double seconds) {
  return WaitUntil(seconds, [this] {
    window_ =
        Trim(Shell("xdotool search --onlyvisible --name '^Orvanta Action DVR Setup Ver1.0$' "
                   "2>/dev/null | head -n 1"));
    return !window_.empty();
  });
}

bool Dvrsetup::ErrorBoxShown() {
  return !Trim(Shell("xdotool search --onlyvisible --name '^dvrsetup$' 2>/dev/null")).empty();
}

std::optional<std::string> Dvrsetup::WaitForErrorBox(double seconds) {
  if (!WaitUntil(seconds, [this] { return ErrorBoxShown(); })) {
    return std::nullopt;
  }
  const std::string box =
      Trim(Shell("xdotool search --onlyvisible --name '^dvrsetup$' | head -n 1"));
  Shell("xdotool windowactivate --sync " + box +
        " 2>/dev/null; xdotool key --clearmodifiers ctrl+c");
  std::string text;
  WaitUntil(5, [&text] {
    text = Shell("xsel -b -o 2>/dev/null");
    return !text.empty();
  });
  Shell("xsel -b -c 2>/dev/null");
  return text;
}

void Dvrsetup::DismissErrorBox() {
  const std::string box =
      Trim(Shell("xdotool search --onlyvisible --name '^dvrsetup$' | head -n 1"));
  Shell("xdotool windowactivate --sync " + box + " 2>/dev/null; xdotool key Return");
  WaitUntil(5, [this] { return !ErrorBoxShown(); });
}

void Dvrsetup::Click(const std::string& control) {
  const Point p = ControlMiddle(control);
  Shell("xdotool mousemove --window " + window_ + " " + std::to_string(p.x) + " " +
        std::to_string(p.y) + " click 1");
  Sleep(50);
}

void Dvrsetup::Key(const std::string& keys) {
  // Keys go to the active window, and the window manager's own keys act on it too.
  WaitUntil(5, [this] {
    Shell("xdotool windowactivate --sync " + window_ + " 2>/dev/null");
    return Trim(Shell("xdotool getactivewindow 2>/dev/null")) == window_;
  });
  Shell("xdotool key --delay 30 " + keys);
  Sleep(50);
}

void Dvrsetup::Type(const std::string& text) {
  Shell("xdotool type --delay 20 '" + text + "'");
  Sleep(50);
}

std::string Dvrsetup::ClockField() {
  Shell("xsel -b -c 2>/dev/null");
  Click("Edit1");
  Key("ctrl+a ctrl+c");
  std::string text;
  WaitUntil(3, [&text] {
    text = Shell("xsel -b -o 2>/dev/null");
    return !text.empty();
  });
  return text;
}

std::optional<int> Dvrsetup::WaitForExit(double seconds) {
  WaitUntil(seconds, [this] {
    if (status_) {
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_.has_value();
  });
  return status_;
}

bool Dvrsetup::Running() {
  return !WaitForExit(0).has_value();
}

}  // namespace e2e
