// As root, each test program has mounts of its own, made before main: the cards and file systems
// its tests mount are seen by it and what it starts alone, and end with it. So tests that run side
// by side neither see each other's cards (every window offers what is under /media/USER/) nor
// leave a mount behind when they are killed.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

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
