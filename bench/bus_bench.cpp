// The real window on a bus of the test's own (tests/fake_bus.py), in a private X server:
//   bus_bench flood ROUNDS CALLS   click latency while the bus floods the window with calls whose
//                                  answers it never reads, against the quiet window's
//   bus_bench memory MEGABYTES     resident memory before, at the peak of and after one call that
//                                  large
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Bus {
  explicit Bus(const std::string& where) : folder(where) {
    pid = e2e::Spawn({"/usr/bin/python3", DVR_SOURCE_DIR "/tests/fake_bus.py", folder});
    Wait("listening", 10);
  }
  ~Bus() {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::string Ask(const std::string& command) {
    const std::string number = std::to_string(++asked);
    const std::string name = folder + "/cmd." + number;
    testing_support::WriteFile(name + ".new", command);
    std::filesystem::rename(name + ".new", name);
    return number + " ";
  }
  bool Logged(const std::string& line) const {
    return ("\n" + testing_support::ReadFile(folder + "/log")).find("\n" + line + "\n") !=
           std::string::npos;
  }
  void Wait(const std::string& line, double seconds = 120) const {
    if (!e2e::WaitUntil(seconds, [&] { return Logged(line); })) {
      std::fprintf(stderr, "the bus never logged \"%s\"\n", line.c_str());
      std::exit(1);
    }
  }
  std::string folder;
  pid_t pid = -1;
  int asked = 0;
};

// Milliseconds from a click on a radio until the window shows it checked, a click each round,
// between the group's first and last option.
std::vector<double> Clicks(e2e::Dvrsetup& app, int rounds) {
  static int clicked = 0;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const std::string radio = clicked++ % 2 == 0 ? "RadioButton3" : "RadioButton1";
    const e2e::Rect area = e2e::ControlRect(radio);
    const std::string before = e2e::Picture(app.Window(), area);
    const auto start = Clock::now();
    app.Click(radio);
    e2e::WaitUntil(30, [&] { return e2e::Picture(app.Window(), area) != before; });
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return times;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A field of /proc/PID/status, in MiB.
double Status(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::atof(line.c_str() + field.size() + 1) / 1024;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "flood";
  e2e::EnsureXServer();
  testing_support::ScopedWorkingFolder folder;
  Bus bus(folder.path());
  e2e::Dvrsetup app(
      {folder.path(), false, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder.path() + "/bus"}});
  if (!app.WaitForWindow()) {
    std::fprintf(stderr, "no window\n");
    return 1;
  }
  bus.Wait("embedded 1");
  app.WaitForClock();
  if (mode == "flood") {
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string calls = argc > 3 ? argv[3] : "100000";
    Clicks(app, 2);  // the first clicks draw what the rest only redraw
    const double quiet = Median(Clicks(app, rounds));
    const std::string flood = bus.Ask("flood " + calls);
    // Clicks for as long as the calls keep coming, and at most `rounds`.
    std::vector<double> flooded;
    while (static_cast<int>(flooded.size()) < rounds && !bus.Logged(flood + "flooded")) {
      flooded.push_back(Clicks(app, 1)[0]);
    }
    bus.Wait(flood + "flooded");
    std::printf("click, quiet        %8.1f ms (median of %d)\n", quiet, rounds);
    std::printf("click, flooded      %8.1f ms (median of %zu, while %s calls came)\n",
                Median(flooded), flooded.size(), calls.c_str());
    std::printf("flooded / quiet     %8.2f x\n", Median(flooded) / quiet);
    return 0;
  }
  // The window is the one child of this process that is not the bus.
  const std::string children =
      e2e::Shell("pgrep -P " + std::to_string(getpid()) + " -x dvrsetup | head -n 1");
  const pid_t pid = std::atoi(children.c_str());
  const int megabytes = argc > 2 ? std::atoi(argv[2]) : 64;
  e2e::Sleep(1000);  // start-up's memory settles
  const double before = Status(pid, "VmRSS");
  std::ofstream(("/proc/" + std::to_string(pid) + "/clear_refs").c_str()) << "5";  // the peak
  const std::string big = bus.Ask("big " + std::to_string(megabytes));
  bus.Wait(big + "answer big");
  const double peak = Status(pid, "VmHWM");
  e2e::Sleep(1000);
  const double after = Status(pid, "VmRSS");
  std::printf("resident before     %8.1f MiB\n", before);
  std::printf("resident at peak    %8.1f MiB (%.2f times the %d MiB call above before)\n", peak,
              (peak - before) / megabytes, megabytes);
  std::printf("resident after      %8.1f MiB (%+.1f MiB)\n", after, after - before);
  return 0;
}
