// The standard error box: modal, a stop icon, the message and one OK button.
#pragma once

#include <string>
#include <string_view>

#include "platform/fltk/fonts.h"

namespace platform::fltk {

class ErrorBox {
 public:
  ErrorBox(std::string_view title, std::string_view text, const Fonts& fonts);
  // Returns when the user has pressed OK, Enter, Escape or the close box. Ctrl+C copies the
  // message to the clipboard.
  void Show();

 private:
  std::string title_;
  std::string text_;
  const Fonts& fonts_;
};

}  // namespace platform::fltk
