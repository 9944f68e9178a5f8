// The seam between the control model and a window toolkit.
#pragma once

#include <memory>
#include <string_view>

class TApplication;
class TForm;
class TTimer;
struct TFont;

namespace platform {

class TimerPeer;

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
};

// The toolkit's back end: defined by whichever back end the program links.
std::unique_ptr<Backend> CreateNativeBackend();

}  // namespace platform
