// A seam in one system call: the unit tests link fsync through a wrapper that can make the sync of
// a folder or of a file fail, as a card pulled out at that moment would.
#pragma once

namespace testing_support {

class ScopedSyncFailure {
 public:
  enum class Of { kFolder, kFile };
  explicit ScopedSyncFailure(Of what);
  ~ScopedSyncFailure();
  ScopedSyncFailure(const ScopedSyncFailure&) = delete;
  ScopedSyncFailure& operator=(const ScopedSyncFailure&) = delete;
};

}  // namespace testing_support
