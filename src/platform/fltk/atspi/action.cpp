// The Action interface: the one click of buttons, options, links and the error box's button.
#include <FL/Fl.H>

#include <utility>

#include "platform/fltk/atspi/bridge.h"
#include "platform/fltk/widgets.h"
#include "platform/forms.h"

namespace platform::fltk::atspi {

Served Bridge::ServeAction(Writer& w, std::string_view member, const wire::Message& call,
                           int node) {
  if (member == "GetActions") {
    w.OpenArray("(sss)").OpenStruct().String("click").String("").String("").Close().Close();
  } else if (member == "GetName" || member == "GetLocalizedName") {
    w.String(IntArgument(call) == 0 ? "click" : "");
  } else if (member == "GetDescription" || member == "GetKeyBinding") {
    w.String("");
  } else if (member == "DoAction") {
    const bool done = IntArgument(call) == 0 && objects_.Workable(node);
    w.Bool(done);
    if (done) {
      // Answered first, done from the loop: the handler may show a modal box, which the
      // caller must not wait on.
      clicks_.push_back(node);
      Fl::add_timeout(0.0, &Bridge::Clicks, this);
    }
  } else {
    return Served::kUnknownMethod;
  }
  return Served::kAnswered;
}

bool Bridge::ActionProperty(Writer& w, std::string_view name, int node) const {
  if (name != "NActions") {
    return false;
  }
  w.OpenVariant("i").Int32(objects_.Clickable(node) ? 1 : 0).Close();
  return true;
}

// What a click does: the focus, then the radio checked, the button or the link pressed.
void Bridge::Clicks(void* data) {
  auto* self = static_cast<Bridge*>(data);
  const Objects& objects = self->objects_;
  for (const int node : std::exchange(self->clicks_, {})) {
    if (!objects.Workable(node)) {
      continue;
    }
    if (objects.KindOf(node) == Kind::kAlertButton) {
      objects.AlertShown()->ok->do_callback();
      continue;
    }
    if (LinkWidget* link = objects.LinkOf(node)) {
      link->take_focus();
      link->Choose();
      self->Notice();
      continue;
    }
    TControl* control = objects.ControlOf(node);
    if (control == nullptr) {
      continue;
    }
    if (control->Peer() != nullptr) {
      control->Peer()->Focus();
    }
    Application->HandleEvent([control] {
      if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
        radio->SetChecked(true);
      } else if (auto* button = dynamic_cast<TButton*>(control)) {
        button->Click();
      }
    });
    self->Notice();
  }
}

}  // namespace platform::fltk::atspi
