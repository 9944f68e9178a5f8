#include "sync_fault.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace {
std::optional<testing_support::ScopedSyncFailure::Of> failing;
}  // namespace

extern "C" int __real_fsync(int fd);

// Linked in place of fsync (-Wl,--wrap=fsync): a folder or a regular file fails on request, as
// an I/O error at the flush reports it.
extern "C" int __wrap_fsync(int fd) {
  using Of = testing_support::ScopedSyncFailure::Of;
  struct stat st = {};
  if (failing && fstat(fd, &st) == 0 &&
      (*failing == Of::kFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

namespace testing_support {
ScopedSyncFailure::ScopedSyncFailure(Of what) {
  failing = what;
}
ScopedSyncFailure::~ScopedSyncFailure() {
  failing.reset();
}
}  // namespace testing_support
