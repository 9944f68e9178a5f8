// The window on AT-SPI2, the accessibility bus that screen readers and automation tools read:
// spoken directly over D-Bus from the window's own loop, never waiting on the bus.
#pragma once

#include <memory>

class TForm;

namespace platform::fltk {

class FormWindow;

class Accessibility {
 public:
  // Starts asking the session bus whether assistive technologies want the window; connects to
  // the accessibility bus only when they do. Nothing happens without a session bus.
  Accessibility(TForm& form, FormWindow& window);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;
  // After input has been handled: tells what changed of the focus and the checks.
  void Notice();

 private:
  class Bridge;
  std::unique_ptr<Bridge> bridge_;
};

}  // namespace platform::fltk
