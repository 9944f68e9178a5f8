#include "folder_sync_fault.h"

#include <sys/stat.h>

#include <cerrno>

namespace {
bool failFolderSync = false;
}  // namespace

extern "C" int __real_fsync(int fd);

// Linked in place of fsync (-Wl,--wrap=fsync): files still sync, a folder fails on request.
extern "C" int __wrap_fsync(int fd) {
  struct stat st {};
  if (failFolderSync && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

namespace testing_support {
ScopedFolderSyncFailure::ScopedFolderSyncFailure() {
  failFolderSync = true;
}
ScopedFolderSyncFailure::~ScopedFolderSyncFailure() {
  failFolderSync = false;
}
}  // namespace testing_support
