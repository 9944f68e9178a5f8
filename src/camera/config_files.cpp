/*
 * Writes the same settings text under two names and then the time text, each through the caller's
 * replace function. Failures are collected instead of ending the run, and FailureMessage turns the
 * collected list into text for the user.
 */
#include "camera/config_files.h"

#include "camera/settings_text.h"

namespace camera {

std::vector<FileFailure> WriteConfiguration(std::string_view settingsText,
                                            const ClockFunction& clock,
                                            const ReplaceFileFunction& replace) {
  std::vector<FileFailure> failures;
  const auto write = [&](std::string_view name, std::string_view text) {
    // An empty optional means the file was replaced; a reason is recorded and the next write still
    // runs.
    if (auto reason = replace(std::string(name), text)) {
      failures.push_back({std::string(name), std::move(*reason)});
    }
  };
  write(kSettingsFile, settingsText);
  write(kSavedSettingsFile, settingsText);
  // Read after both settings files are on the card, so the camera's clock is set as late as
  // possible.
  write(kTimeFile, TimeText(clock()));
  return failures;
}

std::string FailureMessage(const std::vector<FileFailure>& failures) {
  std::string message = "The camera configuration was not written completely.\n";
  for (const FileFailure& f : failures) {
    message += "\n\"" + f.file + "\": " + f.reason;
  }
  message +=
      "\n\nFiles not named here were written. Check the memory card, then press the "
      "button again";
  return message;
}

}  // namespace camera
