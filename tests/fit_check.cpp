// Windows test program: the settings window in the language the system asks for, in the code
// page of the user's locale, measured as it is drawn. Each control shows the model's text. Each
// caption, in the control's own font (WM_GETFONT), against the room the control leaves it beside
// its own drawing: a push button its edges and the air inside its focus frame, an option its circle
// and the gap after it, a label the space up to the next control to its right or the layout's
// edge. Each letter must draw as itself, not as the box of a letter that no face has, and a push
// button's caption, which the window draws itself, as wide as measured. Prints a line a control
// ("Button2 de 96: 208 of 217 'Konfiguration erstellen', drawn 206"), one more for each that
// fails, then "language de, N failed"; exits 1 when any failed.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Unit1.h"
#include "platform/translation.h"

namespace {

int failures = 0;
HWND window = nullptr;

std::string Utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

int Dpi() {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get != nullptr ? get(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : 96;
}

int MenuCheckWidth(int dpi) {
  using ForDpiFn = int(WINAPI*)(int, UINT);
  static const auto get = reinterpret_cast<ForDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  return get != nullptr ? get(SM_CXMENUCHECK, static_cast<UINT>(dpi))
                        : GetSystemMetrics(SM_CXMENUCHECK);
}

// The control's rectangle in the window's client area.
RECT Place(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A model control's place in the window's client area, as the layout puts it at its density.
POINT LaidOutAt(const TControl& control) {
  POINT p{0, 0};
  for (const TControl* c = &control; c != nullptr && c != Form1; c = c->Parent()) {
    p.x += c->Left;
    p.y += c->Top;
  }
  return p;
}

std::vector<HWND> Children() {
  std::vector<HWND> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) -> BOOL {
        if (IsWindowVisible(child)) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

void Collect(TControl& control, std::vector<TControl*>& all) {
  all.push_back(&control);
  if (auto* parent = dynamic_cast<TWinControl*>(&control)) {
    for (TControl* c : parent->Controls()) {
      Collect(*c, all);
    }
  }
}

// Each letter drawn alone differs from U+FFFF, a letter no face has.
std::wstring LettersDrawnAsBoxes(HFONT font, const std::wstring& text) {
  constexpr int kSide = 96;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, kSide, -kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  const auto picture = [&](wchar_t letter) {
    RECT r{0, 0, kSide, kSide};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTextW(dc, &letter, 1, &r, DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    const auto* first = static_cast<const unsigned char*>(bits);
    return std::string(first, first + kSide * kSide * 4);
  };
  const std::string none = picture(L'\xFFFF');
  std::wstring boxes;
  for (const wchar_t letter : text) {
    if (letter > L' ' && (letter < 0xD800 || letter > 0xDFFF) && picture(letter) == none) {
      boxes += letter;
    }
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return boxes;
}

// How wide the caption's ink is as the window draws the owner-drawn button: asked to draw it
// into a picture of the test's own, the columns inside the button's frame that are not its face.
int InkWidth(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = control;
  item.hDC = dc;
  item.rcItem = r;
  SendMessageW(window, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  const int frame = MulDiv(3, Dpi(), 96);
  const std::uint32_t face = pixels[frame * r.right + frame];
  int first = r.right, last = -1;
  for (int y = frame; y < r.bottom - frame; ++y) {
    for (int x = frame; x < r.right - frame; ++x) {
      if (pixels[y * r.right + x] != face) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return last < first ? 0 : last - first + 1;
}

void Measure(const TControl& model, HWND control, const std::vector<HWND>& children) {
  wchar_t buffer[1024];
  const int length = GetWindowTextW(control, buffer, 1024);
  const std::wstring text(buffer, static_cast<std::size_t>(std::max(length, 0)));
  // What the model holds, to the letter: a narrow call on the way would have taken the code
  // page's reading of its UTF-8.
  const auto* label = dynamic_cast<const TLabel*>(&model);
  const std::string expected = label != nullptr ? label->DisplayText() : model.Caption();
  if (Utf8(text) != expected) {
    std::printf("FAILED: %s in %s shows '%s', not '%s'\n", model.Name.c_str(),
                platform::LanguageInUse().c_str(), Utf8(text).c_str(), expected.c_str());
    ++failures;
  }
  if (text.empty()) {
    return;
  }
  const int dpi = Dpi();
  const RECT place = Place(control);
  RECT client{};
  GetClientRect(control, &client);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, font);
  const bool radio = dynamic_cast<const TRadioButton*>(&model) != nullptr;
  // As the control draws it: an option's caption takes "&" as the mark of its access key.
  RECT extent{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
            DT_CALCRECT | DT_SINGLELINE | (radio ? 0 : DT_NOPREFIX));
  INT digit = 0;
  GetCharWidth32W(dc, L'0', L'0', &digit);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  int room = client.right;
  if (radio) {
    // The circle as the system draws it (Wine: 12 pixels at 96 dots per inch, and one), the
    // gap of half a digit after it.
    room -= std::max(MenuCheckWidth(dpi), MulDiv(12, dpi, 96) + 1) + digit / 2;
  } else if (dynamic_cast<const TButton*>(&model) != nullptr) {
    room -= 2 * MulDiv(4, dpi, 96);  // the edge and the air inside the focus frame, each side
  } else if (dynamic_cast<const TLabel*>(&model) != nullptr) {
    // A label sizes itself to its text: the room is up to the next control on its lines, or the
    // logo, which the window draws itself, or the right edge of the layout's controls (the window
    // may be smaller than the layout, and scroll).
    LONG right = 0;
    for (const TControl* c : Form1->Controls()) {
      right = std::max<LONG>(right, c->Left + c->Width);
    }
    const auto limit = [&](const RECT& r) {
      if (r.left > place.left && r.top < place.bottom && r.bottom > place.top) {
        right = std::min(right, r.left);
      }
    };
    for (const HWND other : children) {
      limit(Place(other));
    }
    const TControl& logo = *Form1->Image1;
    const POINT at = LaidOutAt(logo);
    limit(RECT{at.x, at.y, at.x + logo.Width, at.y + logo.Height});
    room = static_cast<int>(right - place.left);
  }
  const int width = extent.right;
  const std::string language = platform::LanguageInUse();
  // The window draws a push button's caption itself: its ink spans the width measured, give or
  // take the letters' side bearings, where a caption drawn through a narrow call would not.
  const bool button = dynamic_cast<const TButton*>(&model) != nullptr;
  const int ink = button ? InkWidth(control) : 0;
  // A font the window narrowed has a mean width of its own.
  LOGFONTW logical{};
  GetObjectW(font, sizeof logical, &logical);
  std::printf("%s %s %d: %d of %d '%s'%s%s\n", model.Name.c_str(), language.c_str(), dpi, width,
              room, Utf8(text).c_str(), button ? (", drawn " + std::to_string(ink)).c_str() : "",
              logical.lfWidth != 0 ? ", narrowed" : "");
  if (width > room) {
    std::printf("FAILED: %s in %s at %d dpi: '%s' is %d pixels wide, its room %d\n",
                model.Name.c_str(), language.c_str(), dpi, Utf8(text).c_str(), width, room);
    ++failures;
  }
  const std::wstring boxes = LettersDrawnAsBoxes(font, text);
  if (!boxes.empty()) {
    std::printf("FAILED: %s in %s: '%s' draws as boxes\n", model.Name.c_str(), language.c_str(),
                Utf8(boxes).c_str());
    ++failures;
  }
  if (button) {
    if (std::abs(ink - width) > MulDiv(4, dpi, 96)) {
      std::printf("FAILED: %s in %s: its caption is drawn %d pixels wide, not %d\n",
                  model.Name.c_str(), language.c_str(), ink, width);
      ++failures;
    }
  }
}

void CALLBACK Step(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  window = FindWindowW(nullptr, L"Orvanta Action DVR Setup Ver1.0");
  if (window == nullptr) {
    std::printf("FAILED: no window\n");
    ++failures;
    Application->Terminate();
    return;
  }
  const std::vector<HWND> children = Children();
  std::vector<TControl*> models;
  Collect(*Form1, models);
  int measured = 0;
  for (TControl* model : models) {
    if (dynamic_cast<TLabel*>(model) == nullptr && dynamic_cast<TButton*>(model) == nullptr &&
        dynamic_cast<TRadioButton*>(model) == nullptr) {
      continue;
    }
    const POINT at = LaidOutAt(*model);
    for (const HWND child : children) {
      const RECT r = Place(child);
      if (r.left == at.x && r.top == at.y) {
        Measure(*model, child, children);
        ++measured;
        break;
      }
    }
  }
  // Twelve labels, three buttons, twenty-five options.
  if (measured != 12 + 3 + 25) {
    std::printf("FAILED: %d controls found on the window\n", measured);
    ++failures;
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace

int main() {
  Application->Initialize();
  Application->CreateForm(Form1);
  SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Step);  // once the window is up
  Application->Run();
  std::printf("language %s, %d failed\n", platform::LanguageInUse().c_str(), failures);
  return failures == 0 ? 0 : 1;
}
