/* Windows helper for the tests: holds a file open without sharing it, as another program might,
 * until it is killed or a minute has passed. Usage: hold_file.exe NAME */
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  Sleep(60000);
  CloseHandle(file);
  return 0;
}
