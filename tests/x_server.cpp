#include "x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace e2e {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) {
      return true;
    }
    Sleep(25);
  }
  return done();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::vector<std::string>& environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& variable : environment) {
      putenv(const_cast<char*>(variable.c_str()));
    }
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    // Nothing of ours may hold the test runner's output open.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

namespace {
struct XServer {
  pid_t xvfb = -1;
  pid_t wm = -1;
  ~XServer() {
    for (pid_t p : {wm, xvfb}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }
};
}  // namespace

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  pclose(pipe);
  return out;
}

int PixelsPerInch() {
  const char* dpi = std::getenv("DVR_TEST_DPI");
  return dpi != nullptr && std::atoi(dpi) > 0 ? std::atoi(dpi) : 96;
}

int Scaled(int designPixels) {
  return (designPixels * PixelsPerInch() + 48) / 96;
}

bool UnderWine() {
  return std::getenv("DVR_TEST_EXE") != nullptr;
}

void EnsureXServer() {
  static XServer server;
  if (std::getenv("DISPLAY") != nullptr || server.xvfb > 0) {
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("pipe");
  }
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen =
        std::to_string(Scaled(1280)) + "x" + std::to_string(Scaled(800)) + "x24";
    const std::string dpi = std::to_string(PixelsPerInch());
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-dpi",
           dpi.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  server.xvfb = xvfb;
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start");
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  if (PixelsPerInch() != 96) {
    Shell("echo 'Xft.dpi: " + std::to_string(PixelsPerInch()) + "' | xrdb -merge");
  }
  // Xvfb resets whenever its last client leaves and hangs up whoever connects meanwhile; with
  // -noreset the manager's first start is its only one.
  server.wm = Spawn({"openbox"});
  if (!WaitUntil(10, [] {
        return Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
               std::string::npos;
      })) {
    throw std::runtime_error("the window manager did not start");
  }
  // The manager announces itself before it answers requests such as frame extents.
  Sleep(1000);
  if (UnderWine()) {
    // A Wine session that an earlier test program left behind is bound to that program's X
    // server, which is gone: this one's Wine programs open a session of their own, on this
    // server, with nothing of the earlier one in their way. The Wine tests run one at a time.
    Shell("wineserver -k 2>/dev/null; wineserver -w 2>/dev/null");
  }
}

}  // namespace e2e
