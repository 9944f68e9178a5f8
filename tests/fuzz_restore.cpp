// libFuzzer target: any bytes, split in any chunks, must give the lines of the whole text, and the
// restore's bounded reading must check exactly what reading everything would.
#include <cstdint>
#include <optional>

#include "camera/restore.h"
#include "camera/settings_text.h"
#include "fuzz_check.h"
#include "platform/sysutils.h"

namespace {

// Equality covers both members, so two runs that fail with the same message still differ if they
// made different choices before the throw.
struct Outcome {
  camera::Selection selection = camera::DefaultSelection();
  std::optional<std::string> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome Restore(const TStringList& lines) {
  Outcome outcome;
  try {
    camera::RestoreSettings(lines, [&](const camera::Setting& s, const camera::Option& o) {
      // The callback gets references, not indices; subtracting the array's start gives the index
      // only while they refer to elements of kSettings and its options, not to copies.
      const auto setting = static_cast<std::size_t>(&s - camera::kSettings.data());
      outcome.selection[setting] = static_cast<std::size_t>(&o - s.options.data());
    });
  } catch (const EStringListError& e) {
    outcome.error = e.Message();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks a chunk of 1 to 17 bytes: 16 gives 17, 17 gives 1. It is never 0, which
  // would keep the loop below from advancing.
  const std::size_t chunk = data[0] % 17 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto limits = camera::RestoreLimits();

  TStringList whole;
  whole.SetText(text);

  platform::LineSplitter splitter(limits);
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    // The last chunk may be shorter: 40 bytes in chunks of 17 go in as 17, 17 and 6.
    if (!splitter.Feed(text.substr(at, chunk))) {
      break;
    }
  }
  const std::vector<std::string> bounded = splitter.Finish();
  FUZZ_CHECK(bounded.size() == std::min(whole.Count(), limits.lines),
             "chunks of " + std::to_string(chunk) + ": " + std::to_string(bounded.size()) +
                 " lines of " + std::to_string(whole.Count()));
  for (std::size_t i = 0; i < bounded.size(); ++i) {
    // A line over the limit must keep exactly its first lineLength bytes.
    FUZZ_CHECK(bounded[i] == whole.Strings(static_cast<int>(i)).substr(0, limits.lineLength),
               "line " + std::to_string(i) + ", chunks of " + std::to_string(chunk) + ": " +
                   fuzz_check::Quoted(bounded[i]));
  }

  TStringList limited;
  limited.SetText(text, limits);
  FUZZ_CHECK(Restore(limited) == Restore(whole), "the bounded and the whole text restore apart");
  return 0;
}
