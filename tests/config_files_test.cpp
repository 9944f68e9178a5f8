// Writing the three files: their order, the one clock reading, and a write that fails late.
#include <gtest/gtest.h>

#include <map>

#include "camera/config_files.h"
#include "fake_backend.h"
#include "sync_fault.h"

namespace {

using testing_support::FolderEntries;
using testing_support::ReadFile;
using testing_support::ScopedWorkingFolder;

// A clock that turns midnight between two readings: a time text built from more than one of
// them would be a day off.
TEST(WriteConfiguration, OneClockReadingServesTheWholeTimeText) {
  int readings = 0;
  const auto clock = [&readings] {
    return ++readings == 1 ? EncodeDateTime(2026, 12, 31, 23, 59, 59, 999)
                           : EncodeDateTime(2027, 1, 1, 0, 0, 0, 0);
  };
  std::vector<std::pair<std::string, std::string>> written;
  const auto failures = camera::WriteConfiguration(
      "settings", clock,
      [&written](const std::string& name, std::string_view text) -> std::optional<std::string> {
        written.emplace_back(name, text);
        return std::nullopt;
      });
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(readings, 1);
  const decltype(written) expected = {{"setting.txt", "settings"},
                                      {"Save Config.txt", "settings"},
                                      {"settime.txt", "20261231235959"}};
  EXPECT_EQ(written, expected);
}

// A sync that fails means the bytes may not be on the card. A file's: the old file keeps its bytes
// and nothing of the new one stays beside it. The folder's, after the rename: the new file may be
// lost at the next power cut. Either way the write is no success.
TEST(ReplaceFileWhole, ASyncThatFailsIsReported) {
  using Of = testing_support::ScopedSyncFailure::Of;
  const struct {
    Of what;
    std::string left;
  } cases[] = {{Of::kFile, "old settings"}, {Of::kFolder, "new"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what == Of::kFile ? "the file" : "the folder");
    ScopedWorkingFolder folder;
    testing_support::WriteFile("setting.txt", "old settings");
    testing_support::ScopedSyncFailure failing(c.what);
    EXPECT_EQ(ReplaceFileWhole("setting.txt", "new"), "Input/output error");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"setting.txt"});
    EXPECT_EQ(ReadFile("setting.txt"), c.left);
  }
}

}  // namespace
