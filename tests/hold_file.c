/* Windows helper for the tests: holds a file open without sharing it, as another program might,
 * until it is killed or a minute has passed. Once it holds it, it makes the file SIGN, for the
 * test to wait on. Usage: hold_file.exe NAME SIGN */
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  HANDLE sign =
      CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (sign == INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return 1;
  }
  CloseHandle(sign);
  Sleep(60000);
  CloseHandle(file);
  return 0;
}
