// The controls of a form, as a plain model: a back end draws them and feeds user input back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"

struct TColor {
  enum class System : std::uint8_t { Off, WindowText, WindowBackground, ButtonFace };
  std::uint8_t r = 0, g = 0, b = 0;
  System system = System::Off;

  static constexpr TColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {red, green, blue, System::Off};
  }
  static constexpr TColor Sys(System s) { return {0, 0, 0, s}; }
  friend bool operator==(const TColor&, const TColor&) = default;
};

inline constexpr TColor clBlack = TColor::Rgb(0, 0, 0);
inline constexpr TColor clAqua = TColor::Rgb(0, 255, 255);
inline constexpr TColor clSkyBlue = TColor::Rgb(166, 202, 240);
inline constexpr TColor clWhite = TColor::Rgb(255, 255, 255);
inline constexpr TColor clWindowText = TColor::Sys(TColor::System::WindowText);
inline constexpr TColor clWindow = TColor::Sys(TColor::System::WindowBackground);
inline constexpr TColor clBtnFace = TColor::Sys(TColor::System::ButtonFace);

struct TFont {
  enum Style : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: pixel height of the characters without internal leading
  TColor Color = clWindowText;
  unsigned Styles = 0;
  friend bool operator==(const TFont&, const TFont&) = default;
};

namespace platform {
// A back end's widget for one control.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void Refresh() = 0;  // the model changed: show it
  virtual void Focus() = 0;
};
}  // namespace platform

class TWinControl;

class TControl : public TComponent {
 public:
  using TComponent::TComponent;
  ~TControl() override;

  int Left = 0, Top = 0, Width = 0, Height = 0;
  TFont Font;
  bool ParentFont = true;
  TColor Color = clBtnFace;
  bool ParentColor = true;

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  bool SetProperty(const platform::LayoutProperty& property) override;

  void AttachPeer(platform::ControlPeer* peer) { peer_ = peer; }
  platform::ControlPeer* Peer() const { return peer_; }

 protected:
  void Refresh() const;

 private:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
  std::string caption_;
  platform::ControlPeer* peer_ = nullptr;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  // Children may be owned elsewhere and outlive it: they are let go, not destroyed.
  ~TWinControl() override;
  int TabOrder = -1;
  bool TabStop = false;

  const std::vector<TControl*>& Controls() const { return controls_; }
  // Children that can hold the focus, in tab order.
  std::vector<TWinControl*> TabList() const;

  bool SetProperty(const platform::LayoutProperty& property) override;

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
};

// Sizes itself to its caption; "&" marks an accelerator, "&&" stands for one ampersand.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);
  bool AutoSize = true;
  bool ShowAccelChar = true;
  // The control the label names (and its accelerator would focus), by the control's name.
  std::string FocusControl;
  std::string DisplayText() const;
  bool SetProperty(const platform::LayoutProperty& property) override;
};

// Makes the radio buttons inside it exclusive; not a tab stop itself.
class TGroupBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

class TRadioButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  bool Checked() const { return checked_; }
  // Checking unchecks the other radio buttons of the same parent, and moves the tab stop along.
  void SetChecked(bool checked);
  // The radio buttons of the same parent, in tab order, this one included.
  std::vector<TRadioButton*> Group() const;
  bool SetProperty(const platform::LayoutProperty& property) override;

 private:
  bool checked_ = false;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);
  TNotifyEvent OnClick;
  void Click();
  bool SetProperty(const platform::LayoutProperty& property) override;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);
  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  // What the user typed: the widget already shows it.
  void TextEdited(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

// A picture of 32-bit pixels, the largest image of an .ico file.
class TIcon {
 public:
  // The smallest 32-bit image at least `wanted` pixels wide, else the largest; `wanted` 0 takes
  // the largest. Throws Exception for a file that is no icon.
  void LoadFromIco(const unsigned char* data, std::size_t size, int wanted = 0);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return pixels_.empty(); }
  // Straight (not premultiplied) RGBA, top row first.
  const std::vector<std::uint8_t>& Rgba() const { return pixels_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  TIcon Picture;
  // The resource the picture was loaded from, for a back end that draws another of its sizes.
  std::string PictureResource;
  bool SetProperty(const platform::LayoutProperty& property) override;
};

namespace platform {
class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
};
}  // namespace platform

// Ticks fall just after whole multiples of Interval on the system clock, so a one-second timer
// turns with the clock's seconds and never drifts from them; the first tick comes at least half
// an interval after the timer starts.
class TTimer : public TComponent {
 public:
  using TComponent::TComponent;
  unsigned Interval = 1000;
  bool Enabled = true;
  TNotifyEvent OnTimer;
  bool Running() const { return peer_ != nullptr; }
  void Fire();

  bool SetProperty(const platform::LayoutProperty& property) override;
  void Loaded() override;

  // How long from `now` (on the system clock) until the next tick; `first` for the first one.
  static std::chrono::milliseconds DelayToNextTick(std::chrono::milliseconds now, unsigned interval,
                                                   bool first);

 private:
  std::unique_ptr<platform::TimerPeer> peer_;
};
