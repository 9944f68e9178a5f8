// A private X server for tests, and the small process helpers the tests drive it with.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Runs a command line through the shell; returns its standard output.
std::string Shell(const std::string& command);

// Writes, in `folder`, a font configuration that knows the layout's faces alone, and returns its
// path, for FONTCONFIG_FILE: a machine without faces for Chinese, Japanese or Korean. The
// system's rules still apply, so that the faces draw as they always do.
std::string OnlyTheLayoutsFaces(const std::string& folder);

// Whether the program under test is DVR_TEST_EXE, a dvrsetup.exe run under Wine.
bool UnderWine();

// An Xvfb with a window manager, started once for the test program unless DISPLAY names one;
// under Wine, a Wine prefix of the program's own, made from WINEPREFIX.
// Its density is DVR_TEST_DPI dots per inch (96 when unset), told through Xft.dpi as desktops do.
void EnsureXServer();

int PixelsPerInch();
// A length designed at 96 dots per inch, at the test screen's density.
int Scaled(int designPixels);

// The pixels of `window` (an X window id, as xdotool prints it) within the rectangle, as raw RGB,
// read straight from the server: quick enough to sample a second many times over, however busy
// the machine. Empty when the window or the rectangle is not there.
std::string WindowPixels(const std::string& window, int x, int y, int width, int height);
// Whether `window` is the active window.
bool Active(const std::string& window);
// Whether the keyboard's focus is in `window`: the window manager marks a window active before the
// window has taken the focus, and keys sent meanwhile go elsewhere.
bool HasKeyboard(const std::string& window);
// Why what a wait waits for can no longer come, or empty while it may: the program that would
// bring it has ended, the connection it would come by has closed.
using Cause = std::function<std::string()>;

// Asks the window manager to activate `window` until it is active and has the keyboard; false if
// it never does, or `cannot` names a cause first.
bool ActivateWindow(const std::string& window, const Cause& cannot = {});
// A plain window of the test's own on the test screen, shown while it lives: another window to
// activate in place of the program's.
class PlainWindow {
 public:
  PlainWindow();
  ~PlainWindow();
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  std::string Id() const { return std::to_string(window_); }

 private:
  unsigned long window_ = 0;
};

// The window's size, or 0 by 0 when it is gone.
std::pair<int, int> WindowSize(const std::string& window);

void Sleep(int ms);
// Polls `done` until it holds or `seconds` pass; returns its last answer.
bool WaitUntil(double seconds, const std::function<bool()>& done);
// The same, but stops as soon as `cannot` names a cause, and says which: a limit is for a slow
// machine, and a wait for what cannot come would take all of it.
bool WaitUntil(double seconds, const std::function<bool()>& done, const Cause& cannot);
std::string Trim(std::string s);
// Starts a program in its own process group, which dies with the test; no output.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder = "",
            const std::vector<std::string>& environment = {});

}  // namespace e2e
