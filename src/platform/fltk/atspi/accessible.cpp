// The Accessible interface: what an object is, its place in the tree, its states and relations.
#include <algorithm>

#include "platform/fltk/atspi/bridge.h"
#include "platform/forms.h"

namespace platform::fltk::atspi {

// Answers one Accessible call by writing its result to `w`. A member it does not know leaves `w`
// untouched and comes back as kUnknownMethod, which Serve turns into an error reply.
Served Bridge::ServeAccessible(Writer& w, std::string_view member, const wire::Message& call,
                               int node) {
  const std::vector<int> children = objects_.ChildrenOf(node);
  if (member == "GetChildAtIndex") {
    const std::int32_t i = IntArgument(call);
    // An index out of range is answered with an empty bus name and the null path, not an error:
    // with three children, 0 to 2 are in, while -1 and 3 are not.
    const bool in = i >= 0 && i < static_cast<std::int32_t>(children.size());
    w.Object(in ? a11y_->Name() : "",
             in ? PathOf(children[static_cast<std::size_t>(i)]) : kNullPath);
  } else if (member == "GetChildren") {
    w.OpenArray("(so)");
    for (int child : children) {
      w.Object(a11y_->Name(), PathOf(child));
    }
    w.Close();
  } else if (member == "GetIndexInParent") {
    std::int32_t index = -1;
    // The root has no siblings to search and keeps -1, as does a node its parent does not list.
    if (node >= 0) {
      const std::vector<int> siblings = objects_.ChildrenOf(objects_.ParentOf(node));
      const auto at = std::find(siblings.begin(), siblings.end(), node);
      index = at != siblings.end() ? static_cast<std::int32_t>(at - siblings.begin()) : -1;
    }
    w.Int32(index);
  } else if (member == "GetRelationSet") {
    Relations(w, node);
  } else if (member == "GetRole") {
    w.Uint32(objects_.RoleOf(node));
  } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
    w.String(Objects::RoleName(objects_.RoleOf(node)));
  } else if (member == "GetState") {
    std::uint32_t words[2] = {0, 0};
    // Each state is a bit number spread over two words, the low one first: state 35 sets bit 3 of
    // words[1]. States must stay below 64, as there is no third word.
    for (unsigned state : objects_.StatesOf(node)) {
      words[state / 32] |= 1u << (state % 32);
    }
    w.OpenArray("u").Uint32(words[0]).Uint32(words[1]).Close();
  } else if (member == "GetAttributes") {
    w.OpenArray("{ss}").Close();
  } else if (member == "GetApplication") {
    w.Object(a11y_->Name(), kRootPath);
  } else if (member == "GetInterfaces") {
    w.OpenArray("s").String(std::string(kAccessible));
    // Component, Action and Text are listed on the same conditions under which ServeCall routes
    // them, so a change to one needs the same change in the other.
    if (node < 0) {
      w.String(std::string(kApplication));
    } else {
      w.String(std::string(kComponent));
    }
    if (objects_.Clickable(node)) {
      w.String(std::string(kAction));
    }
    if (objects_.HasText(node)) {
      w.String(std::string(kText));
    }
    w.Close();
  } else {
    return Served::kUnknownMethod;
  }
  return Served::kAnswered;
}

// Writes exactly one variant and returns true, or writes nothing and returns false. Property
// counts on that when it puts an empty string in place of an unknown name.
bool Bridge::AccessibleProperty(Writer& w, std::string_view name, int node) const {
  if (name == "Name") {
    w.OpenVariant("s").String(objects_.NameOf(node)).Close();
  } else if (name == "Description") {
    // Where the files go describes the links, and the window's first focus until the focus
    // moves on: a screen reader says an object's description after it as the focus comes to
    // it, so the notice is heard as the window comes up, and again on the link the focus is on
    // once a card is chosen.
    const bool described = node == firstFocus_ || objects_.KindOf(node) == Kind::kLink;
    w.OpenVariant("s").String(described ? objects_.Notice() : "").Close();
  } else if (name == "Locale" || name == "HelpText") {
    w.OpenVariant("s").String("").Close();
  } else if (name == "Parent") {
    w.OpenVariant("(so)");
    // The root's parent lies outside the program: it is the reference the registry gave in reply
    // to Embed, and the null path until that reply comes.
    if (node < 0) {
      w.Object(registryBus_, registryPath_);
    } else {
      w.Object(a11y_->Name(), PathOf(objects_.ParentOf(node)));
    }
    w.Close();
  } else if (name == "ChildCount") {
    w.OpenVariant("i").Int32(static_cast<std::int32_t>(objects_.ChildrenOf(node).size())).Close();
  } else if (name == "AccessibleId") {
    const TControl* control = objects_.ControlOf(node);
    w.OpenVariant("s").String(control != nullptr ? control->Name : "").Close();
  } else {
    return false;
  }
  return true;
}

// Writes the whole relation set. A node without a control fails each cast below and gets an empty
// array; a radio button can have both a label and a group.
void Bridge::Relations(Writer& w, int node) const {
  w.OpenArray("(ua(so))");
  // The first Close ends the array of targets, the second the struct around it.
  const auto relation = [&](std::uint32_t type, const std::vector<int>& targets) {
    w.OpenStruct().Uint32(type).OpenArray("(so)");
    for (int target : targets) {
      w.Object(a11y_->Name(), PathOf(target));
    }
    w.Close().Close();
  };
  TControl* control = objects_.ControlOf(node);
  // The two ends of one link: a label that names a FocusControl points to that control, and any
  // other control points back to the label that LabelOf finds for it.
  if (auto* label = dynamic_cast<TLabel*>(control);
      label != nullptr && !label->FocusControl.empty()) {
    // The cast gives null when the named component is not a control; a negative index leaves the
    // relation out.
    if (const int target = objects_.IndexOf(
            dynamic_cast<TControl*>(objects_.Form()->FindComponent(label->FocusControl)));
        target >= 0) {
      relation(kLabelFor, {target});
    }
  } else if (control != nullptr) {
    if (const TLabel* by = objects_.LabelOf(*control)) {
      relation(kLabelledBy, {objects_.IndexOf(by)});
    }
  }
  if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
    std::vector<int> group;
    for (TRadioButton* member : radio->Group()) {
      group.push_back(objects_.IndexOf(member));
    }
    relation(kMemberOf, group);
  }
  w.Close();
}

}  // namespace platform::fltk::atspi
