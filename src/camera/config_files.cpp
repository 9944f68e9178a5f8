#include "camera/config_files.h"

#include "camera/settings_text.h"
#include "platform/translation.h"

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
  std::string message = platform::Tr("The camera configuration was not written completely.");
  message += "\n";
  for (const FileFailure& f : failures) {
    // TRANSLATORS: %1$s is a file's name, which stays as it is, %2$s the system's reason.
    message += "\n" + platform::Format(platform::Tr("\"%1$s\": %2$s"), {f.file, f.reason});
  }
  message += "\n\n";
  message += platform::Tr(
      "Files not named here were written. Check the memory card, then press the button again");
  return message;
}

}  // namespace camera
