// The Component interface: where things are, what is at a point, the focus given.
#include <FL/Fl_Widget.H>

#include "platform/fltk/atspi/bridge.h"

namespace platform::fltk::atspi {

Served Bridge::ServeComponent(Writer& w, std::string_view member, const wire::Message& call,
                              int node) {
  if (member == "GetExtents" || member == "GetPosition") {
    // Without a usable coordinate type the answer is in screen coordinates. GetPosition shares
    // this path and sends only the first two of the four numbers.
    const std::vector<std::int32_t> n = Numbers(call, "u");
    const Extents e =
        objects_.ExtentsOf(node, n.empty() ? kScreen : static_cast<std::uint32_t>(n[0]))
            .value_or(Extents{});
    w.OpenStruct().Int32(e.x).Int32(e.y);
    if (member == "GetExtents") {
      w.Int32(e.w).Int32(e.h);
    }
    w.Close();
  } else if (member == "GetSize") {
    const Extents e = objects_.ExtentsOf(node, kWindow).value_or(Extents{});
    w.OpenStruct().Int32(e.w).Int32(e.h).Close();
  } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
    const std::vector<std::int32_t> n = Numbers(call, "iiu");
    // A point has no sensible default, so arguments that do not fit are refused.
    if (n.empty()) {
      return Served::kInvalidArgs;
    }
    // The point is converted from the caller's coordinate type to the screen's first, because both
    // tests below compare on screen.
    const auto [x, y] = objects_.OnScreen(node, n[0], n[1], static_cast<std::uint32_t>(n[2]));
    if (member == "Contains") {
      // An object without extents contains no point.
      const auto e = objects_.ExtentsOf(node, kScreen);
      w.Bool(e && e->Contains(x, y));
    } else {
      const int found = objects_.AtPoint(node, x, y);
      w.Object(found >= 0 ? a11y_->Name() : "", found >= 0 ? PathOf(found) : kNullPath);
    }
  } else if (member == "GetLayer") {
    w.Uint32(objects_.KindOf(node) == Kind::kAlert || node == 0 ? kLayerWindow : kLayerWidget);
  } else if (member == "GrabFocus") {
    Fl_Widget* widget = objects_.WidgetOf(node);
    // take_focus comes last because it acts: an object that is not focusable or workable, or has
    // no widget, is refused before the focus can move.
    const bool taken = objects_.Focusable(node) && objects_.Workable(node) && widget != nullptr &&
                       widget->take_focus() != 0;
    w.Bool(taken);
    if (taken) {
      Notice();
    }
  } else {
    return Served::kUnknownMethod;
  }
  return Served::kAnswered;
}

}  // namespace platform::fltk::atspi
