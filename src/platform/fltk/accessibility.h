// The windows on AT-SPI2, the accessibility bus that screen readers and automation tools read:
// spoken directly over D-Bus from the windows' own loop, never waiting on the bus.
#pragma once

#include <memory>

#include "platform/fltk/error_box.h"

class TForm;

namespace platform::fltk {

class FormWindow;
namespace atspi {
class Bridge;
}

class Accessibility final : public ErrorBoxObserver {
 public:
  // Starts asking the session bus whether assistive technologies want the windows; connects to
  // the accessibility bus only when they do. Nothing happens without a session bus.
  Accessibility();
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // The form's window, from its first frame until it closes.
  void Attach(TForm& form, FormWindow& window);
  void Detach();
  // After input, a tick or a change of the links: tells what changed of the windows' activation,
  // the focus, the checks and the texts.
  void Notice();

  void ErrorBoxShown(const ErrorBoxView& box) override;
  void ErrorBoxHidden() override;

 private:
  std::unique_ptr<atspi::Bridge> bridge_;
};

}  // namespace platform::fltk
