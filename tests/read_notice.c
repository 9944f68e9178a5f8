/* Windows helper for the tests: prints the text of the settings window's notice, the label
 * whose text begins with "Writes", as the window shows it, in UTF-8. Exits 1 when there is none.
 * With "links", prints instead the links on the line under the notice, one a line.
 * With "controls", prints each control of the window, one a line: where it is in the window's
 * client area, its class, whether it is checked, and its text ("120 96 Static 0 Bildqualität"),
 * in any language. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* The control's text in UTF-8: a window's text is UTF-16, whatever the code page. */
static void TextOf(HWND child, char* utf8, int size) {
  WCHAR text[1024];
  utf8[0] = '\0';
  if (GetWindowTextW(child, text, 1024) > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
  }
}

static BOOL CALLBACK FindNotice(HWND child, LPARAM notice) {
  char text[4096];
  char cls[64];
  GetClassNameA(child, cls, sizeof cls);
  TextOf(child, text, sizeof text);
  if (_stricmp(cls, "Static") == 0 && strncmp(text, "Writes", 6) == 0) {
    *(HWND*)notice = child;
    return FALSE;
  }
  return TRUE;
}

/* A link is an owner-drawn button on the line under the notice; one the window has replaced
 * is hidden until it goes. */
static BOOL CALLBACK PrintLink(HWND child, LPARAM notice) {
  RECT line, button;
  char utf8[4096];
  char cls[64];
  GetWindowRect((HWND)notice, &line);
  GetWindowRect(child, &button);
  GetClassNameA(child, cls, sizeof cls);
  TextOf(child, utf8, sizeof utf8);
  if (_stricmp(cls, "Button") == 0 && IsWindowVisible(child) &&
      (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW &&
      button.top >= line.bottom && button.top < line.bottom + (line.bottom - line.top) &&
      utf8[0] != '\0') {
    printf("%s\n", utf8);
  }
  return TRUE;
}

static BOOL CALLBACK PrintControl(HWND child, LPARAM window) {
  RECT r;
  char utf8[4096];
  char cls[64];
  if (!IsWindowVisible(child)) {
    return TRUE;
  }
  GetWindowRect(child, &r);
  MapWindowPoints(NULL, (HWND)window, (POINT*)&r, 2);
  GetClassNameA(child, cls, sizeof cls);
  TextOf(child, utf8, sizeof utf8);
  printf("%ld %ld %s %d %s\n", r.left, r.top, cls,
         SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED, utf8);
  return TRUE;
}

int main(int argc, char** argv) {
  HWND notice = NULL;
  char text[4096];
  HWND window;
  /* The window's own pixels: a process unaware of the density is told others' places scaled to
   * 96 dots per inch, by Windows and by Wine from version 9 on. */
  typedef BOOL(WINAPI * SetContext)(HANDLE);
  SetContext aware = (SetContext)(void (*)(void))GetProcAddress(GetModuleHandleA("user32.dll"),
                                                                "SetProcessDpiAwarenessContext");
  if (aware == NULL || !aware((HANDLE)-4)) { /* DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 */
    SetProcessDPIAware();
  }
  window = FindWindowA(NULL, "Orvanta Action DVR Setup Ver1.0");
  if (window != NULL && argc > 1 && strcmp(argv[1], "controls") == 0) {
    EnumChildWindows(window, PrintControl, (LPARAM)window);
    return 0;
  }
  if (window != NULL) {
    EnumChildWindows(window, FindNotice, (LPARAM)&notice);
  }
  if (notice == NULL) {
    return 1;
  }
  if (argc > 1 && strcmp(argv[1], "links") == 0) {
    EnumChildWindows(window, PrintLink, (LPARAM)notice);
  } else {
    TextOf(notice, text, sizeof text);
    printf("%s\n", text);
  }
  return 0;
}
