// Windows test program: the settings window is told, as when it moves to a monitor of another
// density, that its density is now 192 dots per inch, with a suggested rectangle. The message
// carries a pointer, so it is sent from inside the program. Checks the window's size, the
// places of a few controls, that the check, the clock field and the focus stayed, and that
// "Create configuration file" still writes the checked options. Prints each check that failed
// and exits 1, else exits 0. Writes its files into the folder it runs in.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Unit1.h"
#include "camera/settings_text.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

HWND window = nullptr;

// The control with that caption; "" for the clock field.
HWND Child(const char* text) {
  struct Search {
    const char* text;
    HWND found;
  } search{text, nullptr};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        char buffer[256];
        char cls[32];
        GetClassNameA(child, cls, sizeof cls);
        GetWindowTextA(child, buffer, sizeof buffer);
        const bool edit = lstrcmpiA(cls, "Edit") == 0;
        if (s->text[0] == '\0' ? edit : lstrcmpA(buffer, s->text) == 0) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string Text(HWND control) {
  char buffer[256];
  GetWindowTextA(control, buffer, sizeof buffer);
  return buffer;
}

// Where a control lies in the window's client area.
RECT Place(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// A control's place, and its size where `width` is given (a label sizes itself).
void CheckPlace(const char* caption, int left, int top, int width = -1, int height = -1) {
  const HWND control = Child(caption);
  Check(control != nullptr, std::string("there is a control ") + caption);
  if (control != nullptr) {
    const RECT r = Place(control);
    const bool sized = width < 0 || (r.right - r.left == width && r.bottom - r.top == height);
    Check(r.left == left && r.top == top && sized, std::string(caption) + " at " + Describe(r));
  }
}

void CALLBACK Step(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  window = FindWindowA(nullptr, "Orvanta Action DVR Setup Ver1.0");
  Check(window != nullptr, "the window is open");
  SendMessageA(Child("Daylight"), BM_CLICK, 0, 0);
  SetFocus(Child("Exit"));
  const std::string clock = Text(Child(""));
  Check(!clock.empty(), "the clock field shows the time");

  // Smaller than the window at 192 dots per inch, so that it fits the tests' screen of 1280 x
  // 800 and shows that the window takes what is suggested.
  RECT suggested{40, 30, 40 + 1200, 30 + 760};
  SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));

  RECT outer{};
  GetWindowRect(window, &outer);
  Check(EqualRect(&outer, &suggested) != FALSE,
        "the window takes the suggested rectangle, not " + Describe(outer));
  CheckPlace("Create configuration file", 192, 1040, 450, 66);
  CheckPlace("Exit", 752, 1040, 274, 66);
  CheckPlace("Date&Time Sync.", 64, 192);
  CheckPlace("Fluorescent", 944 + 512, 240 + 108);
  CheckPlace("", 128, 288, 658, 74);  // the clock field
  Check(Form1->Label1->Font.Height == -62, "the heading's font is twice as high");
  Check(Form1->Image1->Picture.Width() == 128, "the logo comes from its 128-pixel image");
  Check(SendMessageA(Child("Daylight"), BM_GETCHECK, 0, 0) == BST_CHECKED, "Daylight checked");
  Check(SendMessageA(Child("Auto"), BM_GETCHECK, 0, 0) == BST_UNCHECKED, "Auto unchecked");
  Check(Text(Child("")) == clock, "the clock field kept '" + clock + "'");
  Check(GetFocus() == Child("Exit"), "the focus is on Exit again");

  SendMessageA(Child("Create configuration file"), BM_CLICK, 0, 0);
}

std::string Read(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main() {
  Application->Initialize();
  Application->CreateForm(Form1);
  SetTimer(nullptr, 0, 1500, &Step);
  Application->Run();
  camera::Selection chosen = camera::DefaultSelection();
  chosen[4] = 2;  // white balance: Auto, Cloudy, Daylight, Fluorescent
  Check(Read("setting.txt") == camera::SettingsText(chosen), "setting.txt holds Daylight");
  Check(Read("Save Config.txt") == camera::SettingsText(chosen), "Save Config.txt too");
  std::printf(failures == 0 ? "all held\n" : "%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
