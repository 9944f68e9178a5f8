// The seam between the control model and a window toolkit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.h"

class TApplication;
class TForm;
class TTimer;

namespace platform {

class TimerPeer;

// A link the window shows beside its controls, placed by the caller in the form's pixels, in
// tab order after the form's own controls.
struct Link {
  std::string text;  // shown as it is: no accelerator
  int left = 0, top = 0, width = 0, height = 0;
  TFont font;
  std::function<void()> chosen;  // runs as an event handler: by click, Space or Enter
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Starts counting at once; the peer stops the timer when destroyed. Throws Exception when the
  // system cannot provide a timer.
  virtual std::unique_ptr<TimerPeer> StartTimer(TTimer& timer) = 0;
  // Shows the main form, then dispatches events until the application is terminated.
  virtual void Run(TApplication& application, TForm& mainForm) = 0;
  // The screen's density; layouts are scaled from 96 to it.
  virtual int PixelsPerInch() = 0;
  // The width in pixels of one line of text in the font that a control with `font` draws with.
  virtual int TextWidth(const TFont& font, std::string_view text) = 0;
  // The standard error box: modal, stop icon, one OK button.
  virtual void ShowErrorBox(std::string_view title, std::string_view text) = 0;
  // Shows these links in place of the ones shown before, on the main form's window.
  virtual void ShowLinks(std::vector<Link> links) = 0;
  // The system's own folder chooser, modal, opened at `start`: the chosen folder, spelled as
  // WorkingFolder() spells one, or nothing when the user cancels. Throws Exception when no
  // chooser opens.
  virtual std::optional<std::string> ChooseFolder(const std::string& title,
                                                  const std::string& start) = 0;
  // Runs `changed`, as an event handler, each time a file system is mounted or unmounted while
  // the window is open; at most one watcher, the last one given.
  virtual void WatchMounts(std::function<void()> changed) = 0;
  // Whether the faces the window draws with show `language`'s script (a catalogue's name): a
  // window of empty boxes is worse than English.
  virtual bool ShowsLanguage(const std::string& /*language*/) { return true; }
};

// The toolkit's back end: defined by whichever back end the program links.
std::unique_ptr<Backend> CreateNativeBackend();

}  // namespace platform
