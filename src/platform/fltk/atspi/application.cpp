// The Application interface of the tree's root: the toolkit, and the id the registry gives.
#include "platform/fltk/atspi/bridge.h"

namespace platform::fltk::atspi {

Served Bridge::ServeApplication(Writer& w, std::string_view member, const wire::Message&) {
  if (member != "GetLocale") {
    return Served::kUnknownMethod;
  }
  w.String("");
  return Served::kAnswered;
}

bool Bridge::ApplicationProperty(Writer& w, std::string_view name) const {
  if (name == "ToolkitName") {
    w.OpenVariant("s").String("FLTK").Close();
  } else if (name == "Version" || name == "AtspiVersion") {
    w.OpenVariant("s").String(name == "Version" ? "1.3" : "2.1").Close();
  } else if (name == "Id") {
    w.OpenVariant("i").Int32(id_).Close();
  } else {
    return false;
  }
  return true;
}

}  // namespace platform::fltk::atspi
