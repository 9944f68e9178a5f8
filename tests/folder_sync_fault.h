// A seam in one system call: the unit tests link fsync through a wrapper that can make the sync of
// a folder fail, as a card pulled out at that moment would.
#pragma once

namespace testing_support {

class ScopedFolderSyncFailure {
 public:
  ScopedFolderSyncFailure();
  ~ScopedFolderSyncFailure();
  ScopedFolderSyncFailure(const ScopedFolderSyncFailure&) = delete;
  ScopedFolderSyncFailure& operator=(const ScopedFolderSyncFailure&) = delete;
};

}  // namespace testing_support
