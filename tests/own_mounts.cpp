// As root, each test program has mounts of its own, made before main: the cards and file systems
// its tests mount are seen by it and what it starts alone, and end with it. So tests that run side
// by side neither see each other's cards (every window offers what is under /media/USER/) nor
// leave a mount behind when they are killed.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/mounts.h"

namespace {

// The new table starts as a copy of the system's: cards that others mounted there (a desktop, a
// test beside this one) would still be listed under the /media made below, and offered.
void DetachCardsOfOthers() {
  std::ifstream table("/proc/self/mountinfo");
  const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  std::vector<std::string> points;
  for (const platform::posix::Mount& mount : platform::posix::ParseMountInfo(text)) {
    const std::string& point = mount.mountPoint;
    if (point.rfind("/media/", 0) == 0 || point == "/media" || point.rfind("/run/media/", 0) == 0) {
      points.push_back(point);
    }
  }
  // The deepest first, so that each is a mount of its own when its turn comes.
  std::sort(points.begin(), points.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& point : points) {
    umount2(point.c_str(), MNT_DETACH);
  }
}

bool OwnMounts() {
  if (geteuid() != 0) {
    return false;  // no card can be mounted anyway
  }
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Without private propagation a mount here would reach the system's own table: none is made.
    std::perror("tests: no mounts of their own");
    return false;
  }
  DetachCardsOfOthers();
  mkdir("/media", 0755);
  // Where the desktop mounts cards, empty and this program's alone.
  if (mount("tmpfs", "/media", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") != 0) {
    std::perror("tests: no /media of their own");
    return false;
  }
  return true;
}

[[maybe_unused]] const bool kOwnMounts = OwnMounts();

}  // namespace
