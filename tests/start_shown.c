/* Windows helper for the tests: starts a program with a show state, as a shortcut set to
 * "Maximized" or "Minimized" does, and waits for it; or restores a minimised window the way the
 * taskbar and the window's own menu do, from the Windows side. Usage: start_shown.exe max|min
 * PROGRAM, or start_shown.exe restore TITLE. */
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
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  DWORD code = 1;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = strcmp(argv[1], "max") == 0 ? SW_SHOWMAXIMIZED : SW_SHOWMINNOACTIVE;
  if (!CreateProcessA(argv[2], NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    return 3;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
