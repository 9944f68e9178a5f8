// What the bridge tells of itself: windows activated, the focus moved, checks and texts changed,
// children come and gone.
#include <FL/Fl.H>

#include "platform/fltk/atspi/bridge.h"
#include "platform/forms.h"
#include "platform/strings.h"

namespace platform::fltk::atspi {

void Bridge::Notice() {
  SyncLinks();  // at once, connected or not: a link's widget goes soon after
  if (Connected() && Fl::has_timeout(&Bridge::Tell, this) == 0) {
    Fl::add_timeout(kSettle, &Bridge::Tell, this);
  }
}

void Bridge::Tell(void* data) {
  static_cast<Bridge*>(data)->TellChanges();
}

void Bridge::TellChanges() {
  if (!Connected()) {
    return;
  }
  if (const int active = objects_.ActiveWindow(); active != active_) {
    if (objects_.KindOf(active_) != Kind::kNone) {
      Activation(active_, false);
    }
    active_ = active;
    if (active_ >= 0) {
      Activation(active_, true);
    }
  }
  const Fl_Widget* focus = Fl::focus();
  if (focus != focus_) {
    if (const int old = objects_.NodeOfWidget(focus_); old >= 0) {
      StateChanged(old, "focused", false);
    }
    focus_ = focus;
    if (const int now = objects_.NodeOfWidget(focus_); now >= 0) {
      firstFocus_ = focusTold_ ? -2 : now;
      focusTold_ = true;
      StateChanged(now, "focused", true);
    }
  }
  for (int i = 0; i < objects_.Controls(); ++i) {
    if (auto* radio = dynamic_cast<const TRadioButton*>(objects_.ControlOf(i))) {
      const auto told = static_cast<std::size_t>(i);
      if (radio->Checked() != checked_[told]) {
        checked_[told] = radio->Checked();
        StateChanged(i, "checked", radio->Checked());
      }
    }
  }
  for (auto& [node, told] : texts_) {
    TextChanged(node, told);
  }
}

// The window's links as they are now; each change told as the frame's children changing.
void Bridge::SyncLinks() {
  for (const Objects::ChildChange& change : objects_.SyncLinks()) {
    ChildrenChanged(0, change.added ? "add" : "remove", change.index, change.child);
  }
}

// An event of an object's, as AT-SPI2 sends them: a detail string, two numbers, a value.
void Bridge::Emit(int node, const char* interface, const char* member, const Writer& w) {
  if (!Connected()) {
    return;
  }
  wire::Message signal;
  signal.kind = wire::Kind::kSignal;
  signal.path = PathOf(node);
  signal.interface = interface;
  signal.member = member;
  signal.signature = w.TopSignature();
  signal.body = w.Bytes();
  a11y_->Send(std::move(signal));
}

void Bridge::ObjectEvent(int node, const char* member, const char* detail, std::int32_t one,
                         std::int32_t two, const std::string* text) {
  Writer w;
  w.String(detail).Int32(one).Int32(two);
  if (text != nullptr) {
    w.OpenVariant("s").String(*text).Close();
  } else {
    w.OpenVariant("i").Int32(0).Close();
  }
  w.OpenArray("{sv}").Close();
  Emit(node, "org.a11y.atspi.Event.Object", member, w);
}

void Bridge::StateChanged(int node, const char* state, bool on) {
  ObjectEvent(node, "StateChanged", state, on ? 1 : 0, 0);
}

void Bridge::WindowEvent(int node, const char* member) {
  Writer w;
  w.String("").Int32(0).Int32(0).OpenVariant("s").String(objects_.NameOf(node)).Close();
  w.OpenArray("{sv}").Close();
  Emit(node, "org.a11y.atspi.Event.Window", member, w);
}

void Bridge::Activation(int node, bool active) {
  WindowEvent(node, active ? "Activate" : "Deactivate");
  StateChanged(node, "active", active);
}

void Bridge::ChildrenChanged(int parent, const char* how, int index, int child) {
  if (!Connected()) {
    return;
  }
  Writer w;
  w.String(how)
      .Int32(index)
      .Int32(0)
      .OpenVariant("(so)")
      .Object(a11y_->Name(), PathOf(child))
      .Close()
      .OpenArray("{sv}")
      .Close();
  Emit(parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", w);
}

// A text's change since `told`, as the characters deleted and those inserted between what stayed
// at its start and at its end. Not while it has the focus: a screen reader speaks the changes of
// the focused text, and the clock would have it speak every second; it reads the time when
// asked.
void Bridge::TextChanged(int node, std::string& told) {
  const std::string now = objects_.TextOf(node);
  if (now == told) {
    return;
  }
  const Fl_Widget* widget = objects_.WidgetOf(node);
  if (widget != nullptr && Fl::focus() == widget) {
    told = now;
    return;
  }
  const std::vector<std::size_t> was = CharacterStarts(told), is = CharacterStarts(now);
  std::size_t head = 0;  // characters the same at the start
  while (head + 1 < was.size() && head + 1 < is.size() &&
         told.compare(was[head], was[head + 1] - was[head], now, is[head],
                      is[head + 1] - is[head]) == 0) {
    ++head;
  }
  std::size_t tail = 0;  // and at the end, after those
  while (head + tail + 1 < was.size() && head + tail + 1 < is.size()) {
    const std::size_t a = was.size() - 2 - tail, b = is.size() - 2 - tail;
    if (told.compare(was[a], was[a + 1] - was[a], now, is[b], is[b + 1] - is[b]) != 0) {
      break;
    }
    ++tail;
  }
  const std::size_t deleted = was.size() - 1 - head - tail;
  const std::size_t inserted = is.size() - 1 - head - tail;
  const auto offset = static_cast<std::int32_t>(head);
  if (deleted > 0) {
    const std::string gone = told.substr(was[head], was[head + deleted] - was[head]);
    ObjectEvent(node, "TextChanged", "delete", offset, static_cast<std::int32_t>(deleted), &gone);
  }
  if (inserted > 0) {
    const std::string added = now.substr(is[head], is[head + inserted] - is[head]);
    ObjectEvent(node, "TextChanged", "insert", offset, static_cast<std::int32_t>(inserted), &added);
  }
  told = now;
}

}  // namespace platform::fltk::atspi
