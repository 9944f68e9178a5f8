// Drives the real dvrsetup in a real X server, as a user would: clicks, keys, the clipboard.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "x_server.h"

namespace e2e {

struct Point {
  int x, y;
};

struct Rect {
  int x, y, w, h;
};

class Dvrsetup {
 public:
  struct Options {
    std::string folder;                         // the working directory
    bool unprivileged = false;                  // as user and group 65534
    std::vector<std::string> environment = {};  // NAME=value, added to the test's own
  };
  explicit Dvrsetup(const Options& options);
  ~Dvrsetup();

  // The limits below bound a failure, not a run: they are meant for a loaded machine.
  // Waits for the settings window to show; false if it never does.
  bool WaitForWindow(double seconds = 30);
  // Waits for the error box; returns its text (copied with Ctrl+C), or nothing if none shows.
  std::optional<std::string> WaitForErrorBox(double seconds = 30);
  bool ErrorBoxShown();
  void DismissErrorBox();

  // Clicks a control of the layout at its middle (a radio button on its circle).
  void Click(const std::string& control);
  // Clicks a point of the window's client area.
  void ClickAt(Point p);
  void Key(const std::string& keys);
  // The keys, then a click on a control at once, with no pause between: the click comes while
  // the window may not have acted on the keys yet.
  void KeysThenClick(const std::string& keys, const std::string& control);
  // Holds a key down, or lets it go: for what a key does while held.
  void KeyDown(const std::string& key);
  void KeyUp(const std::string& key);
  void Type(const std::string& text);
  // The clock field's text, selected and copied as a user would.
  std::string ClockField();
  // Waits for the clock field to show a time, as pixels: nothing is clicked or typed.
  bool WaitForClock(double seconds = 10);
  // Waits for the process to end; its exit code, or nothing when it is still running.
  std::optional<int> WaitForExit(double seconds = 30);
  bool Running();
  // Why a wait for the program can end no more: it has ended, with its exit code; empty while it
  // runs. Each wait above stops on it.
  Cause Ended();
  pid_t Pid() const { return pid_; }
  std::string Window() const { return window_; }

 private:
  // Makes the window the active one, which keys go to.
  void Activate();
  pid_t pid_ = -1;
  std::string window_;
  std::optional<int> status_;
};

// The outer rectangle of a window's frame, on the screen.
Rect FrameOf(const std::string& window);

// Where a control lies in the window's client area, from the stored layout, and its middle.
Rect ControlRect(const std::string& control);
Point ControlMiddle(const std::string& control);
// A control's caption as the stored layout has it, in English.
std::string ControlCaption(const std::string& control);

// The pixels of a window's client area within `r`, as raw RGB: for telling whether it changed.
std::string Picture(const std::string& window, Rect r);
// Whether a picture has more than one colour: text drawn on a plain ground.
bool ShowsSomething(const std::string& picture);

// The inside of the clock field, clear of its border: one colour until a time is shown.
Rect ClockFieldInside();

// The program under test: the Linux build, or DVR_TEST_EXE (a dvrsetup.exe run under Wine).
std::string DvrsetupPath();

}  // namespace e2e
