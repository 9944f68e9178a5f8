// A back end without a display: it records what the model asks of a toolkit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms.h"

namespace testing_support {

struct ShownError {
  std::string title;
  std::string text;
};

class FakeBackend final : public platform::Backend {
 public:
  std::unique_ptr<platform::TimerPeer> StartTimer(TTimer& timer) override;
  void Run(TApplication& /*application*/, TForm& /*form*/) override { ran = true; }
  int PixelsPerInch() override { return pixelsPerInch; }
  // Every character half as wide as the font is high.
  int TextWidth(const TFont& font, std::string_view text) override;
  void ShowErrorBox(std::string_view title, std::string_view text) override {
    errors.push_back({std::string(title), std::string(text)});
  }

  void ShowLinks(std::vector<platform::Link> shown) override { links = std::move(shown); }
  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const std::string& start) override {
    chooserAsked.push_back({title, start});
    return chooserAnswer;
  }
  void WatchMounts(std::function<void()> changed) override { mountsChanged = std::move(changed); }

  // Fires every running timer once, as the event loop would.
  void TickAll();

  std::vector<ShownError> errors;
  std::vector<platform::Link> links;
  std::vector<std::pair<std::string, std::string>> chooserAsked;  // title, start
  std::optional<std::string> chooserAnswer;                       // what the user picks
  std::function<void()> mountsChanged;
  std::vector<TTimer*> timers;
  bool refuseTimers = false;
  bool ran = false;  // the main form was shown
  int pixelsPerInch = 96;
};

// A fresh application object with the fake back end, in place of the global one.
class ScopedApplication {
 public:
  ScopedApplication();
  ~ScopedApplication();
  TApplication& app() { return app_; }
  FakeBackend& backend() { return *backend_; }

 private:
  TApplication app_;
  FakeBackend* backend_;
  TApplication* previous_;
};

// Runs the test in a new empty folder, and goes back afterwards.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder();
  ~ScopedWorkingFolder();
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
std::vector<std::string> FolderEntries(const std::string& path);

}  // namespace testing_support
