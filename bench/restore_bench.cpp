// Time and peak memory of restoring from saved-settings files of growing size and shape. Each
// case runs in a child process, so its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "camera/restore.h"
#include "camera/settings_text.h"

namespace {

namespace fs = std::filesystem;

void Append(std::ofstream& out, char c, std::size_t count) {
  const std::string block(1 << 20, c);
  for (; count >= block.size(); count -= block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  out.write(block.data(), static_cast<std::streamsize>(count));
}

// Runs one restore in a child; prints its time and peak memory.
void Measure(const char* name, const fs::path& file) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const auto start = std::chrono::steady_clock::now();
    TStringList lines;
    lines.LoadFromFile(file.string(), camera::RestoreLimits());
    int checked = 0;
    try {
      camera::RestoreSettings(lines,
                              [&](const camera::Setting&, const camera::Option&) { ++checked; });
    } catch (const EStringListError&) {
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %12ju B %10.3f ms  %d checked", name,
                static_cast<std::uintmax_t>(fs::file_size(file)), ms, checked);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("  %6ld KiB peak\n", usage.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "restore-bench";
  const std::size_t big = argc > 2 ? std::stoull(argv[2]) : std::size_t{1} << 30;
  fs::create_directories(folder);
  const std::string text = camera::SettingsText({0, 0, 2, 2, 3, 1, 1, 1, 2});
  const auto make = [&](const char* file, const std::function<void(std::ofstream&)>& fill) {
    std::ofstream out(folder / file, std::ios::binary | std::ios::trunc);
    fill(out);
    return folder / file;
  };

  Measure("settings text", make("small", [&](auto& out) { out << text; }));
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{64} << 20, big}) {
    const auto file = make("tail", [&](auto& out) {
      out << text << "\r\n";
      Append(out, 'x', size);
    });
    Measure(("settings text + " + std::to_string(size >> 20) + " MiB").c_str(), file);
    fs::remove(file);
  }
  Measure("one line of 1 GiB", make("line", [&](auto& out) { Append(out, 'x', big); }));
  fs::remove(folder / "line");
  Measure("setting line of 1 GiB", make("setting", [&](auto& out) {
            out << text.substr(0, text.find("AWB:")) << "AWB:";
            Append(out, '1', big);
            out << text.substr(text.find("\r\nCTST"));
          }));
  fs::remove_all(folder);
  return 0;
}
