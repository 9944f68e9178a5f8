/* Windows helper for the tests under Wine: plugs a drive in or pulls it out while programs run,
 * then tells every window so, as Windows does for a card reader, a disc or a network drive.
 *   drive_event.exe plug LETTER removable|cdrom|network UNIX_FOLDER
 *   drive_event.exe pull LETTER
 * The drive comes from Wine's mount manager, which makes it at once but tells no window; the
 * system's answer for the drive is checked before the windows are told. Each window answers the
 * message once it has handled it. Exits 0 when done, and says how long each step took. */
#include <windows.h>
/* after windows.h, whose types they use */
#include <dbt.h>
#include <stdio.h>
#include <string.h>
#include <winioctl.h>

/* Wine's own request for a drive on a Unix folder (mingw-w64's headers carry an older layout):
 * the strings follow the header, at the offsets it gives. */
struct UnixDrive {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
#define DEFINE_UNIX_DRIVE CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

/* Asks the mount manager for the drive; type DRIVE_NO_ROOT_DIR without a folder removes it. */
static BOOL Define(char letter, UINT type, const char* folder) {
  static union {
    struct UnixDrive drive;
    char bytes[sizeof(struct UnixDrive) + MAX_PATH];
  } request;
  const size_t length = folder != NULL ? strlen(folder) + 1 : 0;
  HANDLE manager;
  DWORD returned = 0;
  BOOL done;
  if (length > MAX_PATH) {
    return FALSE;
  }
  ZeroMemory(&request, sizeof request);
  request.drive.size = (ULONG)(sizeof request.drive + length);
  request.drive.type = type;
  request.drive.letter = (WCHAR)(letter | 0x20);
  if (folder != NULL) {
    request.drive.mountPointOffset = (USHORT)sizeof request.drive;
    memcpy(request.bytes + sizeof request.drive, folder, length);
  }
  manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (manager == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  done = DeviceIoControl(manager, DEFINE_UNIX_DRIVE, &request, request.drive.size, NULL, 0,
                         &returned, NULL);
  CloseHandle(manager);
  return done;
}

/* What Windows sends every top-level window when a volume comes or goes. */
static BOOL Tell(char letter, WPARAM event, WORD flags) {
  DEV_BROADCAST_VOLUME volume;
  ZeroMemory(&volume, sizeof volume);
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << ((letter | 0x20) - 'a');
  volume.dbcv_flags = flags;
  return BroadcastSystemMessageW(BSF_FORCEIFHUNG | BSF_QUERY, NULL, WM_DEVICECHANGE, event,
                                 (LPARAM)&volume) > 0;
}

static double Milliseconds(LARGE_INTEGER from) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (double)(now.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

/* Tells the windows, and says how long making the drive and telling them took. */
static int Told(char letter, WPARAM event, WORD flags, LARGE_INTEGER started) {
  const double made = Milliseconds(started);
  LARGE_INTEGER telling;
  QueryPerformanceCounter(&telling);
  if (!Tell(letter, event, flags)) {
    fprintf(stderr, "the windows were not told\n");
    return 1;
  }
  printf("made in %.1f ms, told in %.1f ms\n", made, Milliseconds(telling));
  return 0;
}

int main(int argc, char** argv) {
  WCHAR root[] = L"?:\\";
  char letter;
  LARGE_INTEGER started;
  QueryPerformanceCounter(&started);
  if (argc < 3 || strlen(argv[2]) != 1 ||
      !((argv[2][0] | 0x20) >= 'a' && (argv[2][0] | 0x20) <= 'z')) {
    return 2;
  }
  letter = argv[2][0];
  root[0] = (WCHAR)(letter & ~0x20);
  if (strcmp(argv[1], "plug") == 0 && argc == 5) {
    UINT type;
    WORD flags = DBTF_MEDIA;
    if (strcmp(argv[3], "removable") == 0) {
      type = DRIVE_REMOVABLE;
    } else if (strcmp(argv[3], "cdrom") == 0) {
      type = DRIVE_CDROM;
    } else if (strcmp(argv[3], "network") == 0) {
      type = DRIVE_REMOTE;
      flags = DBTF_NET;
    } else {
      return 2;
    }
    if (!Define(letter, type, argv[4])) {
      fprintf(stderr, "the mount manager refused %c: (%lu)\n", letter, GetLastError());
      return 1;
    }
    if (GetDriveTypeW(root) != type) {
      fprintf(stderr, "%c: is of type %u, not %u\n", letter, GetDriveTypeW(root), type);
      return 1;
    }
    return Told(letter, DBT_DEVICEARRIVAL, flags, started);
  }
  if (strcmp(argv[1], "pull") == 0 && argc == 3) {
    if (!Define(letter, DRIVE_NO_ROOT_DIR, NULL) || GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR) {
      fprintf(stderr, "%c: stayed\n", letter);
      return 1;
    }
    return Told(letter, DBT_DEVICEREMOVECOMPLETE, DBTF_MEDIA, started);
  }
  return 2;
}
