// The file systems mounted at this moment, as the kernel lists them in /proc/self/mountinfo, and
// which of them are memory cards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace platform::posix {

struct Mount {
  std::string root;        // the folder of the file system mounted here: "/" but for a bind mount
  std::string mountPoint;  // with mountinfo's escapes undone
  std::string type;        // "vfat", "fuseblk", ...
  std::string source;      // "/dev/sdb1", or what a pseudo file system names itself
  bool readOnly = false;
};

// One entry a well-formed line; any other line is passed over.
std::vector<Mount> ParseMountInfo(std::string_view text);

// What the system says of a mount's block device.
struct Device {
  std::string id;          // the same for every mount of one device
  bool removable = false;  // the kernel's word, or a memory card reader's (mmcblk), which says 0
  std::string label;       // the file system's label, where the system knows it
};

// Whether sysfs (at `sysfs`, "/sys" but in tests) calls the block device `id` ("major:minor")
// removable: the disk's word, for a partition its disk's, or a memory card reader's (mmcblk),
// which says 0.
bool Removable(const std::string& sysfs, const std::string& id);

// The label a /dev/disk/by-label link's name stands for: udev writes what it keeps out of a name
// (a space, a slash) as \xHH.
std::string LabelOfLinkName(std::string_view name);

// The cards among `mounts`: file systems that cards and sticks carry, on a block device
// (`device` tells of it, or nothing when the source is none), mounted by the desktop for `user`
// (/media/USER/..., /run/media/USER/...) or from a removable device. A device mounted twice, or a
// folder of it bound elsewhere, is one card. In the order of `mounts`.
std::vector<MountedCard> CardsAmong(
    const std::vector<Mount>& mounts, std::string_view user,
    const std::function<std::optional<Device>(const Mount&)>& device);

// Tells when something is mounted or unmounted: the kernel marks mountinfo for poll() then
// (POLLPRI), so a loop waits on fd() with its other files and nothing is read until it changes.
class MountWatch {
 public:
  MountWatch();
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

  int fd() const { return fd_; }  // -1 without /proc
  // True once the mounts have changed since the watch began or since the last true; never waits.
  bool Changed();

 private:
  int fd_ = -1;
};

}  // namespace platform::posix
