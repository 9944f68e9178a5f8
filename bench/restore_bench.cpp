// Time and peak memory of restoring from saved-settings files of growing size and shape, beside
// the floor of reading each file at all. Each case runs in a child process, so its peak resident
// memory is its own. The goal: a long file adds at most 1.5 times its floor to the plain text's
// restore.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs `work` in a child, so that its peak memory is its own; returns its time and peak.
struct Run {
  double ms;
  long peakKiB;
};
Run InChild(const std::function<double()>& work) {
  int channel[2];
  if (pipe(channel) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const double ms = work();
    (void)!write(channel[1], &ms, sizeof ms);
    _exit(0);
  }
  close(channel[1]);
  Run run{-1, 0};
  (void)!read(channel[0], &run.ms, sizeof run.ms);
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// The floor of reading the file: its bytes from the page cache into a page-aligned buffer, one
// memchr over each block, as little as any reader of its lines does.
double ReadFloor(const fs::path& file) {
  constexpr std::size_t kBlock = 256 * 1024;
  void* buffer = std::aligned_alloc(4096, kBlock);
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  static volatile std::size_t breaks = 0;  // what the search finds is kept, so the search is
  for (ssize_t n; (n = read(fd, buffer, kBlock)) > 0;) {
    breaks = breaks + (std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr);
  }
  close(fd);
  const double ms = MillisecondsSince(start);
  std::free(buffer);
  return ms;
}

double smallMs = 0;  // the restore of the plain settings text, which every other case adds to

// One restore, with the floor of reading the same file beside it, and for a larger file what its
// size adds to the plain text's restore against that floor.
void Measure(const char* name, const fs::path& file) {
  int checked = 0;
  const Run restore = InChild([&] {
    const auto start = std::chrono::steady_clock::now();
    TStringList lines;
    lines.LoadFromFile(file.string(), camera::RestoreLimits());
    try {
      camera::RestoreSettings(lines,
                              [&](const camera::Setting&, const camera::Option&) { ++checked; });
    } catch (const EStringListError&) {
    }
    const double ms = MillisecondsSince(start);
    std::printf("%-26s %12ju B %9.3f ms  %d checked", name,
                static_cast<std::uintmax_t>(fs::file_size(file)), ms, checked);
    std::fflush(stdout);
    return ms;
  });
  const double floor = InChild([&] { return ReadFloor(file); }).ms;
  std::printf("  %7ld KiB peak  floor %8.3f ms", restore.peakKiB, floor);
  if (smallMs == 0) {
    smallMs = restore.ms;
  } else {
    std::printf("  adds %8.3f ms = %.2f x floor", restore.ms - smallMs,
                (restore.ms - smallMs) / floor);
  }
  std::printf("\n");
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
  const std::string bigName = std::to_string(big >> 20) + " MiB";
  Measure(("one line of " + bigName).c_str(),
          make("line", [&](auto& out) { Append(out, 'x', big); }));
  fs::remove(folder / "line");
  Measure(("setting line of " + bigName).c_str(), make("setting", [&](auto& out) {
            out << text.substr(0, text.find("AWB:")) << "AWB:";
            Append(out, '1', big);
            out << text.substr(text.find("\r\nCTST"));
          }));
  fs::remove_all(folder);
  return 0;
}
