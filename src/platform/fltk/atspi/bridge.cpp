/*
 * Keeps assistive technologies in step with the form's window and the error box, and answers their
 * calls. Attach, Detach, AlertShown and AlertHidden update the object tree and send events for
 * what came or went, while the members for focus, activation, checks and texts remember what was
 * last told. Incoming calls go through Serve, which finds the node from the path, lets ServeCall
 * pick the interface and sends one reply or error. Node -1 is the root of the tree, and -2 stands
 * for no node.
 */
#include "platform/fltk/atspi/bridge.h"

#include <FL/Fl.H>

#include <stdexcept>

#include "platform/forms.h"

namespace platform::fltk::atspi {

Bridge::~Bridge() {
  // FLTK keeps the raw pointer given with each timeout, so one left pending would run on a
  // destroyed bridge.
  for (Fl_Timeout_Handler timer : {&Bridge::Clicks, &Bridge::Tell, &Bridge::Lost, &Bridge::Again}) {
    Fl::remove_timeout(timer, this);
  }
}

void Bridge::Attach(TForm& form, FormWindow& window) {
  objects_.Attach(form, window);
  // Records the present checks and texts as already told, so that later notices report only
  // changes. The slots are indexed by node; a control that is no radio button holds false.
  checked_.resize(static_cast<std::size_t>(objects_.Controls()));
  for (int i = 0; i < objects_.Controls(); ++i) {
    auto* radio = dynamic_cast<const TRadioButton*>(objects_.ControlOf(i));
    checked_[static_cast<std::size_t>(i)] = radio != nullptr && radio->Checked();
    if (auto* edit = dynamic_cast<const TEdit*>(objects_.ControlOf(i))) {
      texts_[i] = edit->Text();
    }
  }
  ChildrenChanged(-1, "add", 0, 0);
  Notice();
}

void Bridge::Detach() {
  if (!objects_.Attached()) {
    return;
  }
  // Must come before objects_.Detach(), while the widget can still be matched to its node. Focus
  // in the error box, from kAlertBase up, is kept, since the box can outlast the window.
  if (const int focused = objects_.NodeOfWidget(focus_); focused >= 0 && focused < kAlertBase) {
    focus_ = nullptr;  // the window's, and going with it
  }
  if (active_ == 0) {
    active_ = -2;
  }
  objects_.Detach();
  firstFocus_ = -2;
  focusTold_ = false;
  checked_.clear();
  texts_.clear();
  ChildrenChanged(-1, "remove", 0, 0);
}

void Bridge::AlertShown(const ErrorBoxView& box) {
  const int id = objects_.ShowAlert(box);
  const std::vector<int> top = objects_.ChildrenOf(-1);
  // The new box is the root's last child: beside an open window there are two children, so its
  // index is 1.
  ChildrenChanged(-1, "add", static_cast<int>(top.size() - 1), id);
  WindowEvent(id, "Create");
  Notice();
}

void Bridge::AlertHidden() {
  if (!objects_.AlertShown()) {
    return;
  }
  const int id = objects_.AlertShown()->id;
  // The box takes three consecutive nodes, id to id + 2. Focus and activation are taken back while
  // those nodes still exist; HideAlert then drops them and returns the index that the "remove"
  // event needs.
  if (const int focused = objects_.NodeOfWidget(focus_); focused >= id && focused < id + 3) {
    StateChanged(focused, "focused", false);
    focus_ = nullptr;
  }
  if (active_ == id) {
    Activation(id, false);
    active_ = -2;
  }
  WindowEvent(id, "Destroy");
  const int index = objects_.HideAlert();
  ChildrenChanged(-1, "remove", index, id);
  Notice();
}

// A call from an assistive technology: answered at once, from the model as it is now.
void Bridge::Serve(const wire::Message& call) {
  constexpr std::uint8_t kNoReplyExpected = 1;
  // A caller that wants no reply still has its call carried out below, as it may have effects,
  // such as a click or a new id; only the sending is skipped.
  const bool answer = (call.flags & kNoReplyExpected) == 0;
  const std::string_view path = call.path;
  if (path == kCachePath) {
    // The registry's first question; the window keeps no cache of its objects to offer.
    Writer items;
    items.OpenArray("((so)(so)(so)iiassusau)").Close();
    if (answer) {
      a11y_->Send(ReplyTo(call, items));
    }
    return;
  }
  const int node = objects_.NodeOf(path);
  if (node == -2) {
    if (answer) {
      a11y_->Send(ErrorTo(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object"));
    }
    return;
  }
  // Filled by ServeCall and sent only when the call was answered; an error reply leaves it unused.
  Writer w;
  const Served served = ServeCall(w, call, node);
  if (!answer) {
    return;
  }
  switch (served) {
    case Served::kAnswered:
      a11y_->Send(ReplyTo(call, w));
      break;
    case Served::kUnknownMethod:
      a11y_->Send(ErrorTo(call, "org.freedesktop.DBus.Error.UnknownMethod", "not supported"));
      break;
    case Served::kInvalidArgs:
      a11y_->Send(ErrorTo(call, "org.freedesktop.DBus.Error.InvalidArgs", "invalid arguments"));
      break;
  }
}

Served Bridge::ServeCall(Writer& w, const wire::Message& call, int node) {
  const std::string_view interface = call.interface;
  const std::string_view member = call.member;
  if (interface == kProperties) {
    return ServeProperties(w, member, call, node);
  }
  if (interface == kAccessible) {
    return ServeAccessible(w, member, call, node);
  }
  // The root has no place on the screen, so Component is offered from node 0 up. Text and Action
  // likewise depend on the node, and a call to an interface it lacks ends as an unknown method.
  if (interface == kComponent && node >= 0) {
    return ServeComponent(w, member, call, node);
  }
  if (interface == kText && objects_.HasText(node)) {
    return ServeText(w, member, call, node);
  }
  if (interface == kAction && objects_.Clickable(node)) {
    return ServeAction(w, member, call, node);
  }
  if (interface == kApplication) {
    return ServeApplication(w, member, call);
  }
  return Served::kUnknownMethod;
}

Served Bridge::ServeProperties(Writer& w, std::string_view member, const wire::Message& call,
                               int node) {
  if (member == "Get") {
    Property(w, StringArgument(call, 0), StringArgument(call, 1), node);
  } else if (member == "Set") {
    try {
      wire::Reader body(call.body);
      // Skips the interface name. The reads must keep this order, since each one moves on through
      // the body: interface, property name, then the variant's type and value. A malformed body
      // throws and id_ keeps its value.
      body.String();
      if (body.String() == "Id" && body.OpenVariant() == "i") {
        id_ = body.Int32();
      }
    } catch (const std::runtime_error&) {
      // Not a value to keep.
    }
  } else if (member == "GetAll") {
    const std::string of = StringArgument(call, 0);
    w.OpenArray("{sv}");
    const std::vector<const char*> names =
        of == kApplication
            ? std::vector<const char*>{"ToolkitName", "Version", "AtspiVersion", "Id"}
            : std::vector<const char*>{"Name",       "Description", "Parent",
                                       "ChildCount", "Locale",      "AccessibleId"};
    for (const char* name : names) {
      // A dictionary entry is laid out like a struct in D-Bus, so OpenStruct serves for it.
      w.OpenStruct().String(name);
      Property(w, of == kApplication ? kApplication : kAccessible, name, node);
      w.Close();
    }
    w.Close();
  } else {
    return Served::kUnknownMethod;
  }
  return Served::kAnswered;
}

// A property's value, as a variant; an empty string for one the object has not.
void Bridge::Property(Writer& w, std::string_view interface, std::string_view name,
                      int node) const {
  // Stops at the first interface that knows the name, so one value at most is written.
  const bool known = (interface == kAccessible && AccessibleProperty(w, name, node)) ||
                     (interface == kText && TextProperty(w, name, node)) ||
                     (interface == kAction && ActionProperty(w, name, node)) ||
                     (interface == kApplication && ApplicationProperty(w, name));
  if (!known) {
    // Something has to be written even here: GetAll has already put the name into the entry, and
    // without a value the message would be malformed.
    w.OpenVariant("s").String("").Close();
  }
}

}  // namespace platform::fltk::atspi
