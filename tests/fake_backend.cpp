/*
 * Stands in for a toolkit in tests, keeping state in memory where a test can read it. A started
 * timer is listed in the back end until its peer is destroyed, and time passes only when a test
 * calls TickAll. The scoped classes swap the global application or the working folder and put the
 * old one back on destruction.
 */
#include "fake_backend.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {
class FakeTimer final : public platform::TimerPeer {
 public:
  FakeTimer(FakeBackend& backend, TTimer& timer) : backend_(backend), timer_(timer) {}
  // The peer's lifetime is the timer's running time: destroying it takes the timer off the list,
  // so the back end must outlive it.
  ~FakeTimer() override { std::erase(backend_.timers, &timer_); }

 private:
  FakeBackend& backend_;
  TTimer& timer_;
};
}  // namespace

std::unique_ptr<platform::TimerPeer> FakeBackend::StartTimer(TTimer& timer) {
  if (refuseTimers) {
    throw Exception("Not enough timers available");
  }
  timers.push_back(&timer);
  return std::make_unique<FakeTimer>(*this, timer);
}

void FakeBackend::TickAll() {
  // Walks a copy, since a handler that starts or stops a timer changes the list itself.
  for (TTimer* timer : std::vector<TTimer*>(timers)) {
    Application->HandleEvent([timer] { timer->Fire(); });
  }
}

ScopedApplication::ScopedApplication() : previous_(Application) {
  auto backend = std::make_unique<FakeBackend>();
  // Taken before the move: the application owns the back end, this pointer only reaches it.
  backend_ = backend.get();
  app_.SetBackend(std::move(backend));
  Application = &app_;
}

ScopedApplication::~ScopedApplication() {
  Application = previous_;
}

int FakeBackend::TextWidth(const TFont& font, std::string_view text) {
  int characters = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so "é", two bytes, counts once.
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  // Height may be negative; three characters at -10 give 3 * 10 / 2 = 15.
  return characters * std::abs(font.Height) / 2;
}

ScopedWorkingFolder::ScopedWorkingFolder() : previous_(std::filesystem::current_path()) {
  // mkdtemp replaces the X's in place, hence a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "dvrsetup-test-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
  std::filesystem::current_path(path_);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::filesystem::current_path(previous_);
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support

// The tests' "native" back end is the fake one.
std::unique_ptr<platform::Backend> platform::CreateNativeBackend() {
  return std::make_unique<testing_support::FakeBackend>();
}
