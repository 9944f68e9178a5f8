// Writes the settings file, the saved-settings file and the time file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace camera {

inline constexpr std::string_view kSettingsFile = "setting.txt";
inline constexpr std::string_view kSavedSettingsFile = "Save Config.txt";
inline constexpr std::string_view kTimeFile = "settime.txt";

struct FileFailure {
  std::string file;
  std::string reason;
};

// Replaces one file whole; returns the reason when it could not.
using ReplaceFileFunction =
    std::function<std::optional<std::string>(const std::string& name, std::string_view text)>;
using ClockFunction = std::function<TDateTime()>;

// Attempts all three files in turn, whatever fails: settings file, saved-settings file, then
// one clock reading for the time file. Returns the files that were not written.
std::vector<FileFailure> WriteConfiguration(std::string_view settingsText,
                                            const ClockFunction& clock,
                                            const ReplaceFileFunction& replace);

// A message that names each file left unwritten, with its reason.
std::string FailureMessage(const std::vector<FileFailure>& failures);

}  // namespace camera
