/* Windows helper for the tests: starts a program with a show state, as a shortcut set to
 * "Maximized" or "Minimized" does (min: without activating it, minactive: active), and waits for
 * it; or, from the Windows side, restores a minimised window the way the taskbar and the window's
 * own menu do (restore) or as ShowWindow does without activating it (shownoactivate), or tells
 * whether a window is the active one (active: exit 0). Usage: start_shown.exe max|min|minactive
 * PROGRAM, or start_shown.exe restore|shownoactivate|active TITLE. */
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    return 2;
  }
  if (strcmp(argv[1], "restore") == 0) {
    const HWND window = FindWindowA(NULL, argv[2]);
    return window != NULL && PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0) ? 0 : 4;
  }
  if (strcmp(argv[1], "shownoactivate") == 0) {
    const HWND window = FindWindowA(NULL, argv[2]);
    return window != NULL && ShowWindowAsync(window, SW_SHOWNOACTIVATE) ? 0 : 4;
  }
  if (strcmp(argv[1], "active") == 0) {
    const HWND window = FindWindowA(NULL, argv[2]);
    return window != NULL && GetForegroundWindow() == window ? 0 : 5;
  }
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  DWORD code = 1;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = strcmp(argv[1], "max") == 0         ? SW_SHOWMAXIMIZED
                        : strcmp(argv[1], "minactive") == 0 ? SW_SHOWMINIMIZED
                                                            : SW_SHOWMINNOACTIVE;
  if (!CreateProcessA(argv[2], NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    return 3;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
