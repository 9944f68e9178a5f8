#include "x_session.h"
#include "x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Unit1.h"
#include "fake_backend.h"

namespace e2e {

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
  const char* exe = std::getenv("DVR_TEST_EXE");
  return exe != nullptr ? exe : DVRSETUP_PATH;
}

namespace {

// Another user may not be able to reach the build folder (a clone in root's home folder): that
// user starts a copy of the program in a folder that anyone may enter.
class ProgramCopy {
 public:
  ProgramCopy() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dvrsetup-program-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("no folder for a copy of the program");
    }
    folder_ = pattern;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    path_ = (fs::path(folder_) / fs::path(DvrsetupPath()).filename()).string();
    fs::copy_file(DvrsetupPath(), path_);
  }
  ~ProgramCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

}  // namespace

namespace {
TControl& LaidOut(const std::string& name, TForm1*& form) {
  static testing_support::ScopedApplication scoped;
  static TForm1* laidOut = [] {
    scoped.backend().pixelsPerInch = PixelsPerInch();
    TForm1* f = nullptr;
    scoped.app().CreateForm(f);
    return f;
  }();
  form = laidOut;
  auto* control = dynamic_cast<TControl*>(laidOut->FindComponent(name));
  if (control == nullptr) {
    throw std::runtime_error("no control " + name);
  }
  return *control;
}
}  // namespace

Rect ControlRect(const std::string& name) {
  TForm1* form = nullptr;
  TControl& control = LaidOut(name, form);
  Rect r{0, 0, control.Width, control.Height};
  for (TControl* c = &control; c != nullptr && c != form; c = c->Parent()) {
    r.x += c->Left;
    r.y += c->Top;
  }
  return r;
}

Point ControlMiddle(const std::string& name) {
  TForm1* form = nullptr;
  const TControl& control = LaidOut(name, form);
  const Rect r = ControlRect(name);
  if (dynamic_cast<const TRadioButton*>(&control) != nullptr) {
    return {r.x + Scaled(6), r.y + r.h / 2};  // on the circle
  }
  return {r.x + r.w / 2, r.y + r.h / 2};
}

std::string ControlCaption(const std::string& name) {
  TForm1* form = nullptr;
  return LaidOut(name, form).Caption();
}

std::string Picture(const std::string& window, Rect r) {
  return WindowPixels(window, r.x, r.y, r.w, r.h);
}

bool ShowsSomething(const std::string& picture) {
  for (std::size_t i = 3; i + 3 <= picture.size(); i += 3) {
    if (picture.compare(i, 3, picture, 0, 3) != 0) {
      return true;
    }
  }
  return false;
}

Rect ClockFieldInside() {
  const Point middle = ControlMiddle("Edit1");
  return {middle.x - Scaled(150), middle.y - Scaled(10), Scaled(300), Scaled(20)};
}

Dvrsetup::Dvrsetup(const Options& options) {
  std::vector<std::string> argv;
  if (options.unprivileged) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // English unless the test asks for a language: the window's texts are what tests read.
  std::vector<std::string> environment = {"LANGUAGE=en"};
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  if (UnderWine()) {
    argv.push_back("wine");
    environment.push_back("WINEDEBUG=-all");
  }
  if (options.unprivileged) {
    static const ProgramCopy copy;
    argv.push_back(copy.path());
  } else {
    argv.push_back(DvrsetupPath());
  }
  pid_ = Spawn(argv, options.folder, environment);
}

Dvrsetup::~Dvrsetup() {
  if (!WaitForExit(0).has_value()) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Dvrsetup::WaitForWindow(double seconds) {
  if (UnderWine()) {
    seconds *= 4;  // Wine starts its own services with the first program, slowly on a busy machine
  }
  WaitUntil(
      seconds,
      [this] {
        window_ =
            Trim(Shell("xdotool search --onlyvisible --name '^Orvanta Action DVR Setup Ver1.0$' "
                       "2>/dev/null | head -n 1"));
        return !window_.empty();
      },
      Ended());
  if (!window_.empty() && UnderWine()) {
    // Wine's window takes a click once it is the active one: one given before is lost.
    const auto takesInput = [this] { return Active(window_) && HasKeyboard(window_); };
    WaitUntil(seconds, takesInput, Ended());
  }
  return !window_.empty();
}

bool Dvrsetup::ErrorBoxShown() {
  return !Trim(Shell("xdotool search --onlyvisible --name '^dvrsetup$' 2>/dev/null")).empty();
}

std::optional<std::string> Dvrsetup::WaitForErrorBox(double seconds) {
  const auto shown = [this] { return ErrorBoxShown(); };
  if (!WaitUntil(seconds, shown, Ended())) {
    return std::nullopt;
  }
  const std::string box =
      Trim(Shell("xdotool search --onlyvisible --name '^dvrsetup$' | head -n 1"));
  if (UnderWine()) {
    return std::string();  // the system's message box offers no copy of its text under Wine
  }
  Shell("xdotool windowactivate --sync " + box +
        " 2>/dev/null; xdotool key --clearmodifiers ctrl+c");
  std::string text;
  WaitUntil(
      30,
      [&text] {
        text = Shell("xsel -b -o 2>/dev/null");
        return !text.empty();
      },
      Ended());
  Shell("xsel -b -c 2>/dev/null");
  return text;
}

void Dvrsetup::DismissErrorBox() {
  const std::string box =
      Trim(Shell("xdotool search --onlyvisible --name '^dvrsetup$' | head -n 1"));
  Shell("xdotool windowactivate --sync " + box + " 2>/dev/null; xdotool key Return");
  const auto gone = [this] { return !ErrorBoxShown(); };
  WaitUntil(30, gone, Ended());
  // The window takes input again only once the box's modal loop has ended, which the window
  // manager's handing it the focus back follows. A box before the window has no window to wait
  // for: the window shows only after the loop.
  if (!window_.empty()) {
    const auto active = [this] { return Active(window_); };
    WaitUntil(30, active, Ended());
  }
}

void Dvrsetup::Click(const std::string& control) {
  ClickAt(ControlMiddle(control));
}

void Dvrsetup::ClickAt(Point p) {
  Shell("xdotool mousemove --window " + window_ + " " + std::to_string(p.x) + " " +
        std::to_string(p.y) + " click 1");
  // Nothing outside the program shows that it has taken an event, and what follows depends on
  // the control: callers wait for that. This pause only paces the events, as a hand would.
  Sleep(50);
}

void Dvrsetup::Activate() {
  // Keys go to the active window, and the window manager's own keys act on it too.
  ActivateWindow(window_, Ended());
}

void Dvrsetup::Key(const std::string& keys) {
  Activate();
  Shell("xdotool key --delay 30 " + keys);
  Sleep(50);  // paces, as in ClickAt
}

void Dvrsetup::KeysThenClick(const std::string& keys, const std::string& control) {
  Activate();
  const Point p = ControlMiddle(control);
  Shell("xdotool key --delay 30 " + keys + " mousemove --window " + window_ + " " +
        std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
  Sleep(50);  // paces, as in ClickAt
}

void Dvrsetup::KeyDown(const std::string& key) {
  Activate();
  Shell("xdotool keydown " + key);
  Sleep(50);  // paces, as in ClickAt
}

void Dvrsetup::KeyUp(const std::string& key) {
  Activate();
  Shell("xdotool keyup " + key);
  Sleep(50);  // paces, as in ClickAt
}

void Dvrsetup::Type(const std::string& text) {
  Shell("xdotool type --delay 20 '" + text + "'");
  Sleep(50);  // paces, as in ClickAt
}

std::string Dvrsetup::ClockField() {
  Shell("xsel -b -c 2>/dev/null");
  std::string text;
  // A copy can be lost when keys race the focus change of the click: try again.
  for (int attempt = 0; attempt < 3 && text.empty(); ++attempt) {
    Click("Edit1");
    Key("End shift+Home ctrl+c");
    WaitUntil(
        5,
        [&text] {
          text = Shell("xsel -b -o 2>/dev/null");
          return !text.empty();
        },
        Ended());
  }
  return text;
}

bool Dvrsetup::WaitForClock(double seconds) {
  // An undrawn window is one colour too, as is the field's inside while it is filled: only text
  // gives it a second one. No two pictures need agree, which a slow grab on a loaded machine
  // would rarely see of a field that turns every second.
  return WaitUntil(
      seconds, [this] { return ShowsSomething(Picture(window_, ClockFieldInside())); }, Ended());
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

Cause Dvrsetup::Ended() {
  return [this]() -> std::string {
    if (Running()) {
      return {};
    }
    return "the program ended, with " + std::to_string(*status_) +
           (window_.empty() ? ", before its window showed" : "");
  };
}

bool Dvrsetup::Running() {
  return !WaitForExit(0).has_value();
}

}  // namespace e2e
