/* Windows helper for the tests: prints the text of the settings window's notice, the label
 * whose text begins with "Writes", as the window shows it. Exits 1 when there is none.
 * With "links", prints instead the links on the line under the notice, one a line, in UTF-8. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static BOOL CALLBACK FindNotice(HWND child, LPARAM notice) {
  char text[4096];
  char cls[64];
  GetClassNameA(child, cls, sizeof cls);
  if (_stricmp(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0 &&
      strncmp(text, "Writes", 6) == 0) {
    *(HWND*)notice = child;
    return FALSE;
  }
  return TRUE;
}

/* A link is an owner-drawn button on the line under the notice; one the window has replaced
 * is hidden until it goes. */
static BOOL CALLBACK PrintLink(HWND child, LPARAM notice) {
  RECT line, button;
  WCHAR text[1024];
  char utf8[4096];
  char cls[64];
  GetWindowRect((HWND)notice, &line);
  GetWindowRect(child, &button);
  GetClassNameA(child, cls, sizeof cls);
  if (_stricmp(cls, "Button") == 0 && IsWindowVisible(child) &&
      (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW &&
      button.top >= line.bottom && button.top < line.bottom + (line.bottom - line.top) &&
      GetWindowTextW(child, text, 1024) > 0 &&
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) > 0) {
    printf("%s\n", utf8);
  }
  return TRUE;
}

int main(int argc, char** argv) {
  HWND notice = NULL;
  char text[4096];
  HWND window = FindWindowA(NULL, "Orvanta Action DVR Setup Ver1.0");
  if (window != NULL) {
    EnumChildWindows(window, FindNotice, (LPARAM)&notice);
  }
  if (notice == NULL) {
    return 1;
  }
  if (argc > 1 && strcmp(argv[1], "links") == 0) {
    EnumChildWindows(window, PrintLink, (LPARAM)notice);
  } else {
    GetWindowTextA(notice, text, sizeof text);
    printf("%s\n", text);
  }
  return 0;
}
