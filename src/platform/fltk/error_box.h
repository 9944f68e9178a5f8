// The standard error box: modal, a stop icon, the message and one OK button.
#pragma once

#include <string>
#include <string_view>

#include "platform/fltk/fonts.h"

class Fl_Widget;
class Fl_Window;

namespace platform::fltk {

// A box on the screen, as assistive technologies are told of it.
struct ErrorBoxView {
  Fl_Window& window;
  Fl_Widget& message;
  Fl_Widget& ok;
  std::string_view title, text;
  FontChoice font;  // the message's
};

// Told of each box as it shows and as it goes.
class ErrorBoxObserver {
 public:
  virtual void ErrorBoxShown(const ErrorBoxView& box) = 0;
  virtual void ErrorBoxHidden() = 0;

 protected:
  ~ErrorBoxObserver() = default;
};

class ErrorBox {
 public:
  ErrorBox(std::string_view title, std::string_view text, const Fonts& fonts,
           ErrorBoxObserver* observer = nullptr);
  // Returns when the user has pressed OK, Enter, Escape or the close box. Ctrl+C copies the
  // message to the clipboard.
  void Show();

 private:
  std::string title_;
  std::string text_;
  std::string ok_;  // the button's caption, in the language in use
  const Fonts& fonts_;
  ErrorBoxObserver* observer_;
};

}  // namespace platform::fltk
