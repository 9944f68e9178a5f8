/* Windows helper for the tests: prints what a program carries in its resources, read back from
 * the file: its manifest, then "Name=value" for each string of its version resource and the
 * fixed file and product versions. Usage: read_resources.exe PROGRAM */
#include <stdio.h>
#include <windows.h>

static void PrintManifest(HMODULE module) {
  /* Type 24 is RT_MANIFEST, and ID 1 is the one an executable's own manifest has; a manifest under
     another ID is reported as none. */
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (found == NULL) {
    printf("no manifest\n");
    return;
  }
  const char* text = (const char*)LockResource(LoadResource(module, found));
  /* Resource data has no terminating zero, so the length comes from SizeofResource. */
  fwrite(text, 1, SizeofResource(module, found), stdout);
  printf("\n");
}

static void PrintVersion(const char* program) {
  static const char* names[] = {"CompanyName",  "FileDescription", "FileVersion",
                                "InternalName", "LegalCopyright",  "OriginalFilename",
                                "ProductName",  "ProductVersion"};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  void* data = size != 0 ? HeapAlloc(GetProcessHeap(), 0, size) : NULL;
  if (data == NULL || !GetFileVersionInfoA(program, 0, size, data)) {
    printf("no version\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  /* VerQueryValueA hands back pointers into data, so data is freed only after the last print. */
  if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && fixed != NULL) {
    /* Each DWORD packs two 16-bit parts, the high one first: an MS of 0x00010002 prints as 1.2. */
    printf("fixed file version=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
           LOWORD(fixed->dwFileVersionLS));
    printf("fixed product version=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
           LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
           LOWORD(fixed->dwProductVersionLS));
  }
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char path[128];
    char* value = NULL;
    /* 0409 is US English and 04B0 is code page 1200, Unicode. Strings stored under another pair
       aren't found, and a missing name prints no line. */
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", names[i]);
    if (VerQueryValueA(data, path, (void**)&value, &length) && value != NULL) {
      printf("%s=%s\n", names[i], value);
    }
  }
  HeapFree(GetProcessHeap(), 0, data);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  /* Mapped as data, the program's code doesn't run. The manifest's bytes lie in this mapping, so
     PrintManifest comes before FreeLibrary, while PrintVersion opens the file by its path. */
  HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (module == NULL) {
    printf("cannot read %s\n", argv[1]);
    return 1;
  }
  PrintManifest(module);
  FreeLibrary(module);
  PrintVersion(argv[1]);
  return 0;
}
