// The Win32 back end: native controls, the dialog keyboard, WM_TIMER, the system's message box.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <dbt.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/forms.h"
#include "platform/strings.h"
#include "platform/translation.h"
#include "platform/win32/folder_chooser.h"

namespace platform::win32 {

namespace {

// The program's text is UTF-8; every text goes to the system through the wide calls, so it reads
// the same whatever the system's code page, and whatever code page GDI gives a font.
std::wstring Wide(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(chars, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), chars);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

void SetText(HWND window, std::string_view text) {
  SetWindowTextW(window, Wide(text).c_str());
}

COLORREF ToColorRef(TColor color) {
  switch (color.system) {
    case TColor::System::WindowText:
      return GetSysColor(COLOR_WINDOWTEXT);
    case TColor::System::WindowBackground:
      return GetSysColor(COLOR_WINDOW);
    case TColor::System::ButtonFace:
      return GetSysColor(COLOR_BTNFACE);
    case TColor::System::Off:
      break;
  }
  return RGB(color.r, color.g, color.b);
}

// The density of a monitor and of a window, where the system can tell them per monitor
// (Windows 8.1 and 10); else the system's one density.
int SystemPixelsPerInch() {
  const HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

int MonitorPixelsPerInch(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get = reinterpret_cast<GetDpiForMonitorFn>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shcore.dll"), "GetDpiForMonitor")));
  UINT x = 0, y = 0;
  if (get != nullptr && get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK && y > 0) {
    return static_cast<int>(y);
  }
  return SystemPixelsPerInch();
}

int WindowPixelsPerInch(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get != nullptr ? get(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi)
                 : MonitorPixelsPerInch(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

// The layout's "MS Sans Serif" is a bitmap face on Windows, in a few sizes, linked to no face of
// another script. Its scalable successor draws at every size the layout asks for, and the system
// links it to the faces that hold Chinese, Japanese and Korean.
std::wstring FaceName(const std::string& name) {
  return lstrcmpiA(name.c_str(), "MS Sans Serif") == 0 ? L"Microsoft Sans Serif" : Wide(name);
}

int TextWidth(HFONT font, std::wstring_view text) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

class Fonts {
 public:
  ~Fonts() {
    for (auto& [key, font] : fonts_) {
      DeleteObject(font);
    }
  }
  // `width` is the characters' mean width for the font mapper to draw them at; 0: the face's own.
  HFONT For(const TFont& font, int width = 0) {
    const auto key = std::make_tuple(font.Name, font.Height, font.Styles, width);
    auto known = fonts_.find(key);
    if (known == fonts_.end()) {
      const HFONT created = CreateFontW(
          font.Height, width, 0, 0, (font.Styles & TFont::fsBold) != 0 ? FW_BOLD : FW_NORMAL,
          (font.Styles & TFont::fsItalic) != 0, (font.Styles & TFont::fsUnderline) != 0,
          (font.Styles & TFont::fsStrikeOut) != 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
          FaceName(font.Name).c_str());
      known = fonts_.emplace(key, created).first;
    }
    return known->second;
  }
  // The font that draws `text` within `room` pixels: the layout's own where the text fits in it.
  // Else the same face at the same height, drawn narrower by the font mapper, as little as it
  // takes and never narrower than a narrow cut of a face is: Windows has no narrow face of its
  // own to stand in. A text that even that cannot fit gets the narrowest.
  HFONT Fitting(const TFont& font, std::string_view text, int room) {
    const HFONT own = For(font);
    const std::wstring wide = Wide(text);
    if (TextWidth(own, wide) <= room) {
      return own;
    }
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, own);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int mean = metrics.tmAveCharWidth;
    HFONT narrowest = own;
    for (int width = mean - 1; width > 0 && width * 100 >= mean * kNarrowestPercent; --width) {
      narrowest = For(font, width);
      if (TextWidth(narrowest, wide) <= room) {
        break;
      }
    }
    return narrowest;
  }

 private:
  // Narrow cuts of sans faces (Arial Narrow, Liberation Sans Narrow) are about 82 percent as wide
  // as their faces; the font mapper narrows in steps of a pixel of the mean width.
  static constexpr int kNarrowestPercent = 80;
  std::map<std::tuple<std::string, int, unsigned, int>, HFONT> fonts_;
};

// What a control's own drawing takes of its width beside its caption, at `dpi`. A push button:
// on each side its edge and the air inside its focus frame.
int ButtonInset(int dpi) {
  return MulDiv(4, dpi, 96);
}
// An option: its circle, 13 pixels at 96 dots per inch in the classic look and the visual
// styles alike, and the gap the control leaves after it, half a digit of its font.
int RadioChrome(HFONT font, int dpi) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  INT digit = 0;
  GetCharWidth32W(dc, L'0', L'0', &digit);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return MulDiv(13, dpi, 96) + digit / 2;
}

// Whether `font` draws each of the letters as itself, through the faces the system links to it,
// and not as the box of a letter no face has (that of U+FFFF, which no face ever has).
bool DrawsLetters(HFONT font, std::wstring_view letters) {
  constexpr int kSide = 64;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSide;
  info.bmiHeader.biHeight = -kSide;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    DeleteDC(dc);
    return true;  // nothing to tell by: as the system would have it
  }
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  const auto picture = [&](wchar_t letter) {
    RECT r{0, 0, kSide, kSide};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTextW(dc, &letter, 1, &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    const auto* first = static_cast<const unsigned char*>(bits);
    return std::string(first, first + kSide * kSide * 4);
  };
  const std::string none = picture(L'\xFFFF');
  bool drawn = true;
  for (const wchar_t letter : letters) {
    drawn = drawn && picture(letter) != none;
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return drawn;
}

// A label that sizes itself to its text, as it is drawn.
void AutoSize(HWND window, HFONT font, const std::string& text) {
  const HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const std::wstring wide = Wide(text);
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// One native control of a model control.
class Control final : public ControlPeer {
 public:
  Control(TControl& control, HWND window) : control_(control), window_(window) {
    control.AttachPeer(this);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Control() override { control_.AttachPeer(nullptr); }

  static Control* Of(HWND window) {
    return reinterpret_cast<Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }

  TControl& Model() const { return control_; }
  HWND Window() const { return window_; }

  void Refresh() override {
    if (auto* radio = dynamic_cast<TRadioButton*>(&control_)) {
      SendMessageW(window_, BM_SETCHECK, radio->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
      LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
      style = radio->Checked() ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP);
      SetWindowLongPtrW(window_, GWL_STYLE, style);
    } else if (auto* edit = dynamic_cast<TEdit*>(&control_)) {
      updating_ = true;
      SetText(window_, edit->Text());
      updating_ = false;
    } else if (auto* label = dynamic_cast<TLabel*>(&control_)) {
      SetText(window_, label->DisplayText());
      if (label->AutoSize) {
        AutoSize(window_, reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0)),
                 label->DisplayText());
      }
      // Drawn again whole at its new size, not only where the old text was.
      InvalidateRect(window_, nullptr, TRUE);
    } else {
      SetText(window_, control_.Caption());
    }
  }
  void Focus() override { SetFocus(window_); }
  bool Updating() const { return updating_; }

 private:
  TControl& control_;
  HWND window_;
  bool updating_ = false;
};

class Timer final : public TimerPeer {
 public:
  explicit Timer(TTimer& timer) : timer_(timer) {
    Arm(true);
    if (id_ == 0) {
      throw Exception(Tr("Not enough timers available"));
    }
  }
  ~Timer() override {
    KillTimer(nullptr, id_);
    Timers().erase(id_);
  }

 private:
  static std::map<UINT_PTR, Timer*>& Timers() {
    static std::map<UINT_PTR, Timer*> timers;
    return timers;
  }

  // Each tick is scheduled afresh from the system clock, so ticks stay on its boundaries.
  void Arm(bool first) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const auto delay =
        TTimer::DelayToNextTick(std::chrono::milliseconds(ticks / 10000), timer_.Interval, first);
    const UINT_PTR id = SetTimer(nullptr, id_, static_cast<UINT>(delay.count()), &Timer::Tick);
    if (id != 0 && id != id_) {
      Timers().erase(id_);
      id_ = id;
      Timers()[id_] = this;
    }
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    const auto found = Timers().find(id);
    if (found == Timers().end()) {
      return;
    }
    Timer* self = found->second;
    self->Arm(false);
    Application->HandleEvent([self] { self->timer_.Fire(); });
  }

  TTimer& timer_;
  UINT_PTR id_ = 0;
};

class FormWindow {
 public:
  FormWindow(TApplication& application, TForm& form, Fonts& fonts,
             const std::function<void()>& mountsChanged)
      : application_(application), form_(form), fonts_(fonts), mountsChanged_(mountsChanged) {
    brush_ = CreateSolidBrush(ToColorRef(form.Color));
    window_ =
        CreateWindowExW(0, kClass, Wide(form.Caption()).c_str(),
                        WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, form.Left, form.Top,
                        form.Width, form.Height, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    // The window may open on a monitor of another density than the one laid out for.
    if (const int dpi = WindowPixelsPerInch(window_); dpi != form.PixelsPerInch()) {
      form.ScaleTo(dpi);
      SetWindowPos(window_, nullptr, form.Left, form.Top, form.Width, form.Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Build(form, 0, 0);
    UpdateScrollBars();
  }
  ~FormWindow() {
    controls_.clear();
    links_.clear();
    DestroyWindow(window_);
    DeleteObject(brush_);
    if (logo_ != nullptr) {
      DestroyIcon(logo_);
    }
  }

  HWND Window() const { return window_; }

  // Links are owner-drawn buttons after the controls, so the dialog keyboard reaches them last.
  // One may be replaced while its own click is handled: old ones are hidden at once and
  // destroyed once that is over.
  void ShowLinks(const std::vector<Link>& links) {
    const HWND focus = GetFocus();
    std::size_t focused = links_.size();
    std::size_t kept = links_.size();
    const bool holding = std::exchange(holdFocus_, true);
    for (std::size_t i = 0; i < links_.size(); ++i) {
      if (links_[i].window == focus) {
        focused = i;
      }
      if (links_[i].window == kept_) {
        kept = i;
      }
      ShowWindow(links_[i].window, SW_HIDE);
      retired_.push_back(std::exchange(links_[i].window, nullptr));
    }
    holdFocus_ = holding;
    const bool hadFocus = focused < links_.size();
    const bool hadKept = kept < links_.size();
    links_.clear();
    PostMessageW(window_, kDestroyRetired, 0, 0);
    for (const Link& link : links) {
      const HWND child =
          CreateWindowExW(0, L"BUTTON", Wide(link.text).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_OWNERDRAW,
                          link.left - scrollX_, link.top - scrollY_, link.width, link.height,
                          window_, nullptr, GetModuleHandleA(nullptr), nullptr);
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.For(link.font)), FALSE);
      links_.emplace_back(link, child);
    }
    // A link kept for when the window is active again gives way to its successor, as the focus
    // does.
    if (hadKept) {
      kept_ = links_.empty() ? nullptr : links_[std::min(kept, links_.size() - 1)].window;
    }
    if (hadFocus && !links_.empty()) {
      SetFocus(links_[std::min(focused, links_.size() - 1)].window);
    } else if (hadFocus) {
      FocusFirst();
    }
  }

  void FocusFirst() {
    if (TWinControl* first = form_.FindNextControl(nullptr, true); first && first->Peer()) {
      first->Peer()->Focus();
    }
  }

  // As a dialog does: the control that has the focus when the window is deactivated or
  // minimised gets it back when the window is active again, or else the first control.
  // Without this the system leaves the focus on the window itself, where keys act on nothing.
  void KeepFocus() {
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) {
      kept_ = focus;
    }
  }
  void GiveFocusBack() {
    if (holdFocus_ || IsIconic(window_)) {
      return;  // a minimised window's controls take no focus; it comes back once restored
    }
    const HWND kept = std::exchange(kept_, nullptr);
    if (kept != nullptr && IsWindow(kept) && IsChild(window_, kept) && IsWindowVisible(kept) &&
        IsWindowEnabled(kept)) {
      SetFocus(kept);
    } else {
      FocusFirst();
    }
  }

  static void Register() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &FormWindow::Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
    wc.hIconSm = static_cast<HICON>(LoadImageW(wc.hInstance, L"MAINICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
  }

 private:
  static constexpr const wchar_t* kClass = L"TForm";

  // Controls are created in tab order, so the dialog keyboard (Tab, arrows in a group) follows
  // the layout's order; each group starts at its box.
  void Build(TWinControl& parent, int originX, int originY) {
    std::vector<TControl*> order;
    for (TWinControl* c : parent.TabList()) {
      order.push_back(c);
    }
    for (TControl* c : parent.Controls()) {
      if (dynamic_cast<TWinControl*>(c) == nullptr) {
        order.push_back(c);
      }
    }
    bool firstRadio = true;
    for (TControl* control : order) {
      const int x = originX + control->Left;
      const int y = originY + control->Top;
      if (auto* image = dynamic_cast<TImage*>(control)) {
        image_ = image;
        logoX_ = x;
        logoY_ = y;
        logo_ = MakeIcon(image->Picture);
        continue;
      }
      const wchar_t* cls = L"BUTTON";
      DWORD style = WS_CHILD | WS_VISIBLE;
      std::string text = control->Caption();
      if (auto* label = dynamic_cast<TLabel*>(control)) {
        cls = L"STATIC";
        style |= SS_LEFT | SS_NOPREFIX;
        text = label->DisplayText();
      } else if (dynamic_cast<TGroupBox*>(control) != nullptr) {
        style |= BS_GROUPBOX | WS_GROUP;
      } else if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
        style |=
            BS_AUTORADIOBUTTON | (firstRadio ? WS_GROUP : 0) | (radio->Checked() ? WS_TABSTOP : 0);
        firstRadio = false;
      } else if (dynamic_cast<TButton*>(control) != nullptr) {
        // Drawn here: a push button ignores the caption colour the layout gives it.
        style |= BS_OWNERDRAW | WS_TABSTOP | WS_GROUP;
      } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP;
        text = edit->Text();
      } else {
        continue;
      }
      const HWND child =
          CreateWindowExW(dynamic_cast<TEdit*>(control) != nullptr ? WS_EX_CLIENTEDGE : 0, cls,
                          Wide(text).c_str(), style, x, y, ClickableWidth(*control),
                          control->Height, window_, nullptr, GetModuleHandleA(nullptr), nullptr);
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(*control)), FALSE);
      // Refreshing sizes a label to its text.
      controls_.push_back(std::make_unique<Control>(*control, child));
      controls_.back()->Refresh();
      if (auto* box = dynamic_cast<TGroupBox*>(control)) {
        Build(*box, x, y);
      }
    }
  }

  // The layout's font, or for a caption too wide for the room its control leaves it, the same
  // face drawn narrower.
  HFONT FontFor(const TControl& control) {
    const int dpi = form_.PixelsPerInch();
    if (dynamic_cast<const TRadioButton*>(&control) != nullptr) {
      const std::string caption = WithoutAccelerators(control.Caption());
      return fonts_.Fitting(control.Font, caption,
                            ClickableWidth(control) - RadioChrome(fonts_.For(control.Font), dpi));
    }
    if (dynamic_cast<const TButton*>(&control) != nullptr) {
      return fonts_.Fitting(control.Font, control.Caption(), control.Width - 2 * ButtonInset(dpi));
    }
    return fonts_.For(control.Font);
  }

  // Earlier siblings lie above later ones, so an option as wide as the layout says would take
  // the clicks meant for the circle of the option to its right ("Mid" reaches into "Min").
  static int ClickableWidth(const TControl& control) {
    int width = control.Width;
    if (auto* radio = dynamic_cast<const TRadioButton*>(&control)) {
      for (TRadioButton* other : radio->Group()) {
        if (other->Top == radio->Top && other->Left > radio->Left) {
          width = std::min(width, other->Left - radio->Left);
        }
      }
    }
    return width;
  }

  static HICON MakeIcon(const TIcon& picture) {
    if (picture.Empty()) {
      return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = picture.Width();
    header.bV5Height = -picture.Height();
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC dc = GetDC(nullptr);
    const HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header),
                                           DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    auto* out = static_cast<unsigned char*>(bits);
    const auto& rgba = picture.Rgba();
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      out[i] = rgba[i + 2];
      out[i + 1] = rgba[i + 1];
      out[i + 2] = rgba[i];
      out[i + 3] = rgba[i + 3];
    }
    const HBITMAP mask = CreateBitmap(picture.Width(), picture.Height(), 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    const HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
  }

  // Moved to a monitor of another density, or its scale changed: the controls are made again
  // from the layout at the new density, with new fonts and pictures, in the rectangle the system
  // suggests. Checks and texts live in the model and stay; the focus goes back where it was.
  void Relayout(int pixelsPerInch, const RECT& suggested) {
    const auto modelOf = [this](HWND window) -> TControl* {
      if (window != nullptr && IsChild(window_, window) && LinkOf(window) == nullptr) {
        if (Control* control = Control::Of(window)) {
          return &control->Model();
        }
      }
      return nullptr;
    };
    TControl* focused = modelOf(GetFocus());
    TControl* kept = modelOf(kept_);
    // The focus leaves each control as it goes: it stays on the window until put back below.
    const bool holding = std::exchange(holdFocus_, true);
    ScrollTo(SB_HORZ, 0);
    ScrollTo(SB_VERT, 0);
    for (const auto& control : controls_) {
      DestroyWindow(control->Window());
    }
    controls_.clear();
    if (logo_ != nullptr) {
      DestroyIcon(logo_);
      logo_ = nullptr;
    }
    const int before = form_.PixelsPerInch();
    form_.ScaleTo(pixelsPerInch);
    Build(form_, 0, 0);
    std::vector<Link> links;
    const auto scaled = [&](int value) { return MulDiv(value, pixelsPerInch, before); };
    for (const ShownLink& shown : links_) {
      Link link = shown.link;
      link.left = scaled(link.left);
      link.top = scaled(link.top);
      link.width = scaled(link.width);
      link.height = scaled(link.height);
      link.font.Height = scaled(link.font.Height);
      links.push_back(std::move(link));
    }
    ShowLinks(links);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateScrollBars();
    holdFocus_ = holding;
    if (kept != nullptr) {
      if (auto* control = dynamic_cast<Control*>(kept->Peer())) {
        kept_ = control->Window();
      }
    }
    if (focused != nullptr && focused->Peer() != nullptr) {
      focused->Peer()->Focus();
    }
    InvalidateRect(window_, nullptr, TRUE);
  }

  // The extent of the controls, for the scroll bars.
  SIZE Content() const {
    SIZE size{0, 0};
    for (TControl* c : form_.Controls()) {
      size.cx = std::max<LONG>(size.cx, c->Left + c->Width);
      size.cy = std::max<LONG>(size.cy, c->Top + c->Height);
    }
    return size;
  }

  void UpdateScrollBars() {
    RECT client{};
    GetClientRect(window_, &client);
    const SIZE content = Content();
    for (int bar : {SB_HORZ, SB_VERT}) {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      info.nMin = 0;
      info.nMax = (bar == SB_HORZ ? content.cx : content.cy) - 1;
      info.nPage = static_cast<UINT>(bar == SB_HORZ ? client.right : client.bottom);
      int& position = bar == SB_HORZ ? scrollX_ : scrollY_;
      const int limit = std::max(0, info.nMax + 1 - static_cast<int>(info.nPage));
      const int clamped = std::clamp(position, 0, limit);
      ScrollTo(bar, clamped);
      info.nPos = position;
      SetScrollInfo(window_, bar, &info, TRUE);
    }
  }

  void ScrollTo(int bar, int position) {
    int& current = bar == SB_HORZ ? scrollX_ : scrollY_;
    const int delta = current - position;
    if (delta == 0) {
      return;
    }
    current = position;
    ScrollWindowEx(window_, bar == SB_HORZ ? delta : 0, bar == SB_VERT ? delta : 0, nullptr,
                   nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    SetScrollPos(window_, bar, current, TRUE);
  }

  void Scroll(int bar, WPARAM request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, bar, &info);
    int position = info.nPos;
    switch (LOWORD(request)) {
      case SB_LINEUP:
        position -= 16;
        break;
      case SB_LINEDOWN:
        position += 16;
        break;
      case SB_PAGEUP:
        position -= static_cast<int>(info.nPage);
        break;
      case SB_PAGEDOWN:
        position += static_cast<int>(info.nPage);
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        position = info.nTrackPos;
        break;
      default:
        break;
    }
    position = std::clamp(position, 0, std::max(0, info.nMax + 1 - static_cast<int>(info.nPage)));
    ScrollTo(bar, position);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_COMMAND: {
        if (l == 0) {
          // IDOK and IDCANCEL from Enter and Escape: no default or cancel button; but Enter
          // follows a link, as links do.
          const ShownLink* link = LOWORD(w) == IDOK ? LinkOf(GetFocus()) : nullptr;
          if (link != nullptr && link->link.chosen) {
            const std::function<void()> chosen = link->link.chosen;
            application_.HandleEvent(chosen);
          }
          return 0;
        }
        if (const ShownLink* link = LinkOf(reinterpret_cast<HWND>(l))) {
          if (HIWORD(w) == BN_CLICKED && link->link.chosen) {
            const std::function<void()> chosen = link->link.chosen;
            application_.HandleEvent(chosen);
          }
          return 0;
        }
        Control* control = Control::Of(reinterpret_cast<HWND>(l));
        if (control == nullptr) {
          return 0;
        }
        if (HIWORD(w) == BN_CLICKED) {
          if (auto* button = dynamic_cast<TButton*>(&control->Model())) {
            application_.HandleEvent([button] { button->Click(); });
          } else if (auto* radio = dynamic_cast<TRadioButton*>(&control->Model())) {
            application_.HandleEvent([radio] { radio->SetChecked(true); });
          }
        } else if (HIWORD(w) == EN_CHANGE && !control->Updating()) {
          if (auto* edit = dynamic_cast<TEdit*>(&control->Model())) {
            wchar_t text[256];
            const int length = GetWindowTextW(control->Window(), text, 256);
            edit->TextEdited(
                Utf8(std::wstring_view(text, static_cast<std::size_t>(std::max(length, 0)))));
          }
        }
        return 0;
      }
      case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        if (const ShownLink* link = LinkOf(item->hwndItem)) {
          DrawLink(*item, link->link);
          return TRUE;
        }
        Control* control = Control::Of(item->hwndItem);
        if (control == nullptr) {
          return FALSE;
        }
        RECT r = item->rcItem;
        const bool pushed = (item->itemState & ODS_SELECTED) != 0;
        // In the visual style where one is on; the caption is ours, in the layout's colour.
        if (const HTHEME theme = OpenThemeData(item->hwndItem, L"BUTTON")) {
          DrawThemeBackground(theme, item->hDC, BP_PUSHBUTTON, pushed ? PBS_PRESSED : PBS_NORMAL,
                              &r, nullptr);
          CloseThemeData(theme);
        } else {
          DrawFrameControl(item->hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
        }
        SetBkMode(item->hDC, TRANSPARENT);
        SetTextColor(item->hDC, ToColorRef(control->Model().Font.Color));
        const auto font = reinterpret_cast<HFONT>(SendMessageW(item->hwndItem, WM_GETFONT, 0, 0));
        const HGDIOBJ old = SelectObject(item->hDC, font);
        RECT text = r;
        if (pushed) {
          OffsetRect(&text, 1, 1);
        }
        const std::wstring caption = Wide(control->Model().Caption());
        DrawTextW(item->hDC, caption.c_str(), static_cast<int>(caption.size()), &text,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(item->hDC, old);
        if ((item->itemState & ODS_FOCUS) != 0) {
          const int inset = ButtonInset(form_.PixelsPerInch());
          InflateRect(&r, -inset, -inset);
          DrawFocusRect(item->hDC, &r);
        }
        return TRUE;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN: {
        Control* control = Control::Of(reinterpret_cast<HWND>(l));
        const HDC dc = reinterpret_cast<HDC>(w);
        if (control != nullptr) {
          SetTextColor(dc, ToColorRef(control->Model().Font.Color));
        }
        SetBkColor(dc, ToColorRef(form_.Color));
        return reinterpret_cast<LRESULT>(brush_);
      }
      case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(window_, &r);
        FillRect(reinterpret_cast<HDC>(w), &r, brush_);
        return 1;
      }
      case WM_PAINT: {
        PAINTSTRUCT ps{};
        const HDC dc = BeginPaint(window_, &ps);
        if (logo_ != nullptr && image_ != nullptr) {
          DrawIconEx(dc, logoX_ - scrollX_, logoY_ - scrollY_, logo_, image_->Picture.Width(),
                     image_->Picture.Height(), 0, nullptr, DI_NORMAL);
        }
        EndPaint(window_, &ps);
        return 0;
      }
      case WM_SETCURSOR:
        if (LinkOf(reinterpret_cast<HWND>(w)) != nullptr) {
          SetCursor(LoadCursor(nullptr, IDC_HAND));
          return TRUE;
        }
        return DefWindowProcW(window_, message, w, l);
      case WM_DEVICECHANGE:
        // A volume came or went (a card inserted or pulled), or the devices changed.
        if ((w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE ||
             w == DBT_DEVNODES_CHANGED) &&
            mountsChanged_) {
          const std::function<void()> changed = mountsChanged_;
          application_.HandleEvent(changed);
        }
        return TRUE;
      case kDestroyRetired:
        for (const HWND retired : std::exchange(retired_, {})) {
          DestroyWindow(retired);
        }
        return 0;
      case WM_DPICHANGED:
        Relayout(HIWORD(w), *reinterpret_cast<const RECT*>(l));
        return 0;
      case WM_ACTIVATE:
        // Not to the system's handling, which puts the focus on the window itself.
        if (LOWORD(w) == WA_INACTIVE) {
          KeepFocus();
        } else {
          GiveFocusBack();
        }
        return 0;
      case WM_SETFOCUS:
        GiveFocusBack();
        return 0;
      case WM_SYSCOMMAND:
        // Minimising takes the focus away before the window is deactivated, if it is at all.
        if ((w & 0xFFF0) == SC_MINIMIZE) {
          KeepFocus();
        }
        return DefWindowProcW(window_, message, w, l);
      case WM_SIZE:
        // Restored while still the active window: no activation brings the focus back.
        if (w != SIZE_MINIMIZED && GetActiveWindow() == window_ &&
            (GetFocus() == nullptr || GetFocus() == window_)) {
          GiveFocusBack();
        }
        UpdateScrollBars();
        return 0;
      case WM_HSCROLL:
        Scroll(SB_HORZ, w);
        return 0;
      case WM_VSCROLL:
        Scroll(SB_VERT, w);
        return 0;
      case WM_CLOSE:
        application_.HandleEvent([this] { form_.Close(); });
        return 0;
      default:
        return DefWindowProcW(window_, message, w, l);
    }
  }

  // A link's button, destroyed with it.
  struct ShownLink {
    Link link;
    HWND window;
    ShownLink(Link l, HWND w) : link(std::move(l)), window(w) {}
    ShownLink(const ShownLink&) = delete;
    ShownLink& operator=(const ShownLink&) = delete;
    ShownLink(ShownLink&& other) noexcept
        : link(std::move(other.link)), window(std::exchange(other.window, nullptr)) {}
    ShownLink& operator=(ShownLink&& other) noexcept {
      std::swap(link, other.link);
      std::swap(window, other.window);
      return *this;
    }
    ~ShownLink() {
      if (window != nullptr) {
        DestroyWindow(window);
      }
    }
  };

  const ShownLink* LinkOf(HWND window) const {
    for (const ShownLink& shown : links_) {
      if (shown.window == window && window != nullptr) {
        return &shown;
      }
    }
    return nullptr;
  }

  // As links look: the text underlined in the link's colour, on the window's colour.
  void DrawLink(const DRAWITEMSTRUCT& item, const Link& link) {
    RECT r = item.rcItem;
    FillRect(item.hDC, &r, brush_);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, ToColorRef(link.font.Color));
    const HGDIOBJ old = SelectObject(item.hDC, fonts_.For(link.font));
    const std::wstring text = Wide(link.text);
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, old);
    if ((item.itemState & ODS_FOCUS) != 0) {
      DrawFocusRect(item.hDC, &item.rcItem);
    }
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
  }

  static constexpr UINT kDestroyRetired = WM_APP + 1;

  TApplication& application_;
  TForm& form_;
  Fonts& fonts_;
  const std::function<void()>& mountsChanged_;
  std::vector<ShownLink> links_;
  std::vector<HWND> retired_;
  HWND window_ = nullptr;
  // The control given the focus back when the window is active again; none: the first one.
  HWND kept_ = nullptr;
  // While controls or links are made anew, whatever focus they drop stays on the window.
  bool holdFocus_ = false;
  HBRUSH brush_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;
  TImage* image_ = nullptr;
  HICON logo_ = nullptr;
  int logoX_ = 0, logoY_ = 0;
  int scrollX_ = 0, scrollY_ = 0;
};

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    // Version 6 of the common controls, which the manifest asks for: the visual styles.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    FormWindow::Register();
  }

  std::unique_ptr<TimerPeer> StartTimer(TTimer& timer) override {
    return std::make_unique<Timer>(timer);
  }

  // The primary monitor's, where the window opens as laid out; the window checks its own.
  int PixelsPerInch() override {
    return MonitorPixelsPerInch(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }

  void Run(TApplication& application, TForm& form) override {
    FormWindow window(application, form, fonts_, mountsChanged_);
    window_ = &window;
    window.ShowLinks(links_);
    // The show state the program was started with: maximised, minimised without activation...
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show =
        (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    ShowWindow(window.Window(), show);
    window.FocusFirst();
    MSG message{};
    while (!application.Terminated() && GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!IsDialogMessageW(window.Window(), &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    window_ = nullptr;
  }

  void ShowLinks(std::vector<Link> links) override {
    links_ = std::move(links);
    if (window_ != nullptr) {
      window_->ShowLinks(links_);
    }
  }

  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const std::string& start) override {
    return win32::ChooseFolder(window_ != nullptr ? window_->Window() : nullptr, title, start);
  }

  // The system tells every top-level window of volumes that come and go: no watch to start.
  void WatchMounts(std::function<void()> changed) override { mountsChanged_ = std::move(changed); }

  int TextWidth(const TFont& font, std::string_view text) override {
    return win32::TextWidth(fonts_.For(font), Wide(text));
  }

  // Chinese, Japanese and Korean come from the faces the system links to the layout's; a
  // letter or two of a script tells whether some face holds it. The Latin, Greek and Cyrillic
  // letters are in the layout's face itself.
  bool ShowsLanguage(const std::string& language) override {
    static const std::pair<std::string_view, std::wstring_view> kLetters[] = {
        {"ja", L"\u65E5\u672C\u8A9E"},  // 日本語
        {"ko", L"\uD55C\uAD6D\uC5B4"},  // 한국어
        {"zh", L"\u4E2D\u6587"},        // 中文
    };
    const std::string_view base =
        std::string_view(language).substr(0, language.find_first_of("_@"));
    for (const auto& [name, letters] : kLetters) {
      if (base == name) {
        TFont font;
        font.Height = -20;
        return DrawsLetters(fonts_.For(font), letters);
      }
    }
    return true;
  }

  void ShowErrorBox(std::string_view title, std::string_view text) override {
    MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(title).c_str(),
                MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  }

 private:
  Fonts fonts_;
  FormWindow* window_ = nullptr;
  std::vector<Link> links_;
  std::function<void()> mountsChanged_;
};

}  // namespace

}  // namespace platform::win32

std::unique_ptr<platform::Backend> platform::CreateNativeBackend() {
  return std::make_unique<win32::Win32Backend>();
}
