/*
 * Implements the control model: how controls join a parent, take stored layout properties and tell
 * their widgets of changes. A layout property goes to the most derived SetProperty first; a name
 * it doesn't know passes to its base class, and false from the end of that chain means no class
 * has it. Parent and child point at each other without owning, so both destructors undo the link.
 * Setters that run after the widget exists end in Refresh, which does nothing while no peer is
 * attached.
 */
#include "platform/controls.h"

#include <algorithm>

#include "platform/forms.h"
#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/strings.h"
#include "platform/translation.h"

TControl::~TControl() {
  SetParent(nullptr);
}

// Moves the control out of its old parent's list and to the end of the new one's; null only
// detaches. Font and colour are copied once, here, so a later change of the parent's does not
// reach the child.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ != nullptr) {
    std::erase(parent_->controls_, this);
  }
  parent_ = parent;
  if (parent_ == nullptr) {
    return;
  }
  parent_->controls_.push_back(this);
  if (ParentFont) {
    Font = parent_->Font;
  }
  if (ParentColor) {
    Color = parent_->Color;
  }
  // This control is already in the list, but its negative TabOrder keeps it out of TabList(), so
  // the size counts only the siblings: with two ordered siblings it gets 2. An order set before is
  // kept.
  if (auto* self = dynamic_cast<TWinControl*>(this); self != nullptr && self->TabOrder < 0) {
    self->TabOrder = static_cast<int>(parent_->TabList().size());
  }
}

void TControl::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Refresh();
}

void TControl::Refresh() const {
  if (peer_ != nullptr) {
    peer_->Refresh();
  }
}

bool TControl::SetProperty(const platform::LayoutProperty& p) {
  const std::string_view name = p.Name();
  if (name == "Left") {
    Left = p.AsPixels();
  } else if (name == "Top") {
    Top = p.AsPixels();
  } else if (name == "Width") {
    Width = p.AsPixels();
  } else if (name == "Height") {
    Height = p.AsPixels();
  } else if (name == "Caption") {
    // The layout holds the English captions, the keys of their translations.
    caption_ = platform::Tr(p.AsString());
  } else if (name == "Color") {
    Color = p.AsColor();
    // An explicit colour must survive SetParent, which would otherwise overwrite it with the
    // parent's.
    ParentColor = false;
  } else if (name == "ParentColor") {
    ParentColor = p.AsBool();
  } else if (name == "ParentFont") {
    ParentFont = p.AsBool();
  } else if (name.starts_with("Font.")) {
    const std::string_view field = name.substr(5);
    if (field == "Name") {
      Font.Name = p.AsString();
    } else if (field == "Height") {
      Font.Height = p.AsPixels();
    } else if (field == "Color") {
      Font.Color = p.AsColor();
    } else if (field == "Style") {
      Font.Styles = p.AsFontStyles();
    } else {
      return false;
    }
    // One font field is enough to stop inheriting; the fields the layout leaves out keep the
    // values they have now.
    ParentFont = false;
  } else {
    return TComponent::SetProperty(p);
  }
  return true;
}

TWinControl::~TWinControl() {
  // Clears the pointers directly: SetParent(nullptr) would erase from controls_ while this loop
  // walks it.
  for (TControl* child : controls_) {
    child->parent_ = nullptr;
  }
}

std::vector<TWinControl*> TWinControl::TabList() const {
  std::vector<TWinControl*> list;
  for (TControl* c : controls_) {
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->TabOrder >= 0) {
      list.push_back(w);
    }
  }
  // Stable, so children with equal TabOrder stay in the order they were added.
  std::stable_sort(list.begin(), list.end(), [](const TWinControl* a, const TWinControl* b) {
    return a->TabOrder < b->TabOrder;
  });
  return list;
}

bool TWinControl::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "TabOrder") {
    TabOrder = p.AsInt();
  } else if (p.Name() == "TabStop") {
    TabStop = p.AsBool();
  } else {
    return TControl::SetProperty(p);
  }
  return true;
}

TLabel::TLabel(TComponent* owner) : TControl(owner) {}

std::string TLabel::DisplayText() const {
  if (!ShowAccelChar) {
    return Caption();
  }
  return platform::WithoutAccelerators(Caption());
}

bool TLabel::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "AutoSize") {
    AutoSize = p.AsBool();
  } else if (p.Name() == "ShowAccelChar") {
    ShowAccelChar = p.AsBool();
  } else if (p.Name() == "FocusControl") {
    FocusControl = p.AsComponentName();
  } else {
    return TControl::SetProperty(p);
  }
  return true;
}

std::vector<TRadioButton*> TRadioButton::Group() const {
  std::vector<TRadioButton*> group;
  if (Parent() == nullptr) {
    return group;
  }
  for (TWinControl* c : Parent()->TabList()) {
    if (auto* r = dynamic_cast<TRadioButton*>(c)) {
      group.push_back(r);
    }
  }
  return group;
}

// Siblings are changed through their fields, not by calling SetChecked on them, so there is no
// recursion and each changed button refreshes once. Unchecking touches this button alone and can
// leave the group with none checked.
void TRadioButton::SetChecked(bool checked) {
  if (checked_ == checked) {
    return;
  }
  checked_ = checked;
  TabStop = checked;
  if (checked) {
    for (TRadioButton* sibling : Group()) {
      if (sibling != this && sibling->checked_) {
        sibling->checked_ = false;
        sibling->TabStop = false;
        sibling->Refresh();
      }
    }
  }
  Refresh();
}

bool TRadioButton::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "Checked") {
    SetChecked(p.AsBool());
    return true;
  }
  return TWinControl::SetProperty(p);
}

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  TabStop = true;
  ParentColor = false;
}

void TButton::Click() {
  if (OnClick) {
    OnClick(this);
  }
}

bool TButton::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "OnClick") {
    OnClick = p.AsEvent();
    return true;
  }
  return TWinControl::SetProperty(p);
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  TabStop = true;
  Color = clWindow;
  ParentColor = false;
}

void TEdit::SetText(std::string text) {
  text_ = std::move(text);
  Refresh();
}

bool TImage::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "Picture.Icon") {
    const std::string name = p.AsString();
    const auto bytes = platform::FindResource(name);
    if (!bytes) {
      throw Exception("Resource " + name + " not found");
    }
    // The logo is drawn for 64 pixels at 96 dots per inch.
    Picture.LoadFromIco(bytes->data(), bytes->size(), p.Scaled(64));
    // Set only after the load succeeded, so an exception leaves the former name in place.
    PictureResource = name;
    return true;
  }
  return TControl::SetProperty(p);
}

void TTimer::Fire() {
  if (OnTimer) {
    OnTimer(this);
  }
}

bool TTimer::SetProperty(const platform::LayoutProperty& p) {
  if (p.Name() == "Interval") {
    // A negative interval would wrap to a huge unsigned number; it becomes 0, with which Loaded
    // starts no timer.
    Interval = static_cast<unsigned>(std::max(0, p.AsInt()));
  } else if (p.Name() == "Enabled") {
    Enabled = p.AsBool();
  } else if (p.Name() == "OnTimer") {
    OnTimer = p.AsEvent();
  } else {
    return TComponent::SetProperty(p);
  }
  return true;
}

std::chrono::milliseconds TTimer::DelayToNextTick(std::chrono::milliseconds now, unsigned interval,
                                                  bool first) {
  // A little after the boundary, so the handler's reading of the clock falls in the new second.
  constexpr std::chrono::milliseconds kPastBoundary{2};
  // At least 1, as the next line divides by it.
  const std::chrono::milliseconds period{std::max(interval, 1u)};
  auto next = (now / period + 1) * period + kPastBoundary;
  // Just after a boundary, this period's tick may still be ahead. With interval 1000 and now
  // 10001, next is 11002, 1001 away, so it steps back to 10002 and the delay is 1.
  if (next - now > period) {
    next -= period;
  }
  // A first tick too close is skipped: at 10700 the next is 11002, only 302 away, so the first
  // comes at 12002, after 1302. At 10300 the 702 left is enough and stays.
  if (first && next - now < period / 2) {
    next += period;
  }
  return next - now;
}

void TTimer::Loaded() {
  // Waits for the whole layout, since Interval, Enabled and OnTimer may come in any order.
  if (Enabled && Interval > 0 && OnTimer) {
    peer_ = Application->Backend().StartTimer(*this);
  }
}
