/*
 * Passes window and error-box events on to the AT-SPI bridge, which is created only when the
 * environment names a session bus; without one, each forwarding call does nothing.
 */
#include "platform/fltk/accessibility.h"

#include <cstdlib>

#include "platform/fltk/atspi/bridge.h"

namespace platform::fltk {

Accessibility::Accessibility() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    return;
  }
  bridge_ = std::make_unique<atspi::Bridge>();
  bridge_->Start(address);
}

// Defined here because deleting the bridge needs its complete type, which the header only
// declares.
Accessibility::~Accessibility() = default;

void Accessibility::Attach(TForm& form, FormWindow& window) {
  if (bridge_) {
    bridge_->Attach(form, window);
  }
}

void Accessibility::Detach() {
  if (bridge_) {
    bridge_->Detach();
  }
}

void Accessibility::Notice() {
  if (bridge_) {
    bridge_->Notice();
  }
}

void Accessibility::ErrorBoxShown(const ErrorBoxView& box) {
  if (bridge_) {
    bridge_->AlertShown(box);
  }
}

void Accessibility::ErrorBoxHidden() {
  if (bridge_) {
    bridge_->AlertHidden();
  }
}

}  // namespace platform::fltk
