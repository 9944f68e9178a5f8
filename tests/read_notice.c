/* Windows helper for the tests: prints the text of the settings window's notice, the label
 * whose text begins with "Writes", as the window shows it. Exits 1 when there is none. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static BOOL CALLBACK Visit(HWND child, LPARAM found) {
  char text[4096];
  char cls[64];
  GetClassNameA(child, cls, sizeof cls);
  if (_stricmp(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0 &&
      strncmp(text, "Writes", 6) == 0) {
    printf("%s\n", text);
    *(BOOL*)found = TRUE;
    return FALSE;
  }
  return TRUE;
}

int main(void) {
  BOOL found = FALSE;
  HWND window = FindWindowA(NULL, "Orvanta Action DVR Setup Ver1.0");
  if (window != NULL) {
    EnumChildWindows(window, Visit, (LPARAM)&found);
  }
  return found ? 0 : 1;
}
