/*
 * Finds the mounted memory cards. MountedCards reads the kernel's mount list whole, ParseMountInfo
 * turns each line into a Mount, and CardsAmong keeps those that look like cards, asking a callback
 * about the device under each candidate. The callback used here, BlockDevice, draws on the device
 * node, sysfs and udev's label links. The parsing and choosing work on what they are handed, so
 * they can run on made-up data. MountWatch stands apart and only tells when the list is worth
 * reading again.
 */
#include "platform/posix/mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/strings.h"

namespace platform::posix {

namespace {

// mountinfo writes a space, a tab, a line break and a backslash in a field as \ooo.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // The length is tested first, so the digits are never looked for past the end. "\040" gives 0
    // * 64 + 4 * 8 + 0 = 32, a space; a backslash without three octal digits stays as it is.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

// One space parts two fields: a file system mounted from "" has an empty source.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    // With no space left, find gives npos and min makes that the line's end. Two spaces in a row
    // yield an empty field, which keeps the later ones at their places.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    if (end == line.size()) {
      return fields;
    }
    start = end + 1;
  }
}

// Compares whole options, so "ro" is not found in "rw,errors=remount-ro".
bool HasOption(std::string_view options, std::string_view option) {
  std::size_t start = 0;
  while (start <= options.size()) {
    const std::size_t end = std::min(options.find(',', start), options.size());
    if (options.substr(start, end - start) == option) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// `folder` must end in a slash: "/media/sam" would also match "/media/samuel/CARD". The folder
// itself does not count as under it.
bool Under(std::string_view path, const std::string& folder) {
  return path.size() > folder.size() && path.substr(0, folder.size()) == folder;
}

std::string LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::vector<std::string_view> fields = Fields(text.substr(start, end - start));
    start = end + 1;
    // ID, parent, major:minor, root, mount point, options, optional fields, "-", type, source,
    // the file system's options.
    std::size_t dash = 6;
    // The number of optional fields varies, so the dash has to be searched for. In "36 35 8:17 /
    // /media/sam/CARD rw shared:1 - vfat /dev/sdb1 rw" it is field 7, the type 8 and the source 9.
    while (dash < fields.size() && fields[dash] != "-") {
      ++dash;
    }
    if (dash + 2 >= fields.size()) {
      continue;  // no type and source after the dash: no line of mountinfo
    }
    Mount mount;
    // The dash is at field 6 or later with two more behind it, so fields 3 to 5 are sure to exist
    // here.
    mount.root = Unescaped(fields[3]);
    mount.mountPoint = Unescaped(fields[4]);
    mount.type = Unescaped(fields[dash + 1]);
    mount.source = Unescaped(fields[dash + 2]);
    // No path holds a NUL, which would cut it short where the system reads it.
    const auto nul = [](const std::string& field) { return field.find('\0') != std::string::npos; };
    if (nul(mount.root) || nul(mount.mountPoint) || nul(mount.type) || nul(mount.source)) {
      continue;
    }
    // Either the mount alone or the whole file system can be read-only; the latter's options may
    // be missing from the line.
    mount.readOnly = HasOption(fields[5], "ro") ||
                     (dash + 3 < fields.size() && HasOption(fields[dash + 3], "ro"));
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<MountedCard> CardsAmong(
    const std::vector<Mount>& mounts, std::string_view user,
    const std::function<std::optional<Device>(const Mount&)>& device) {
  // What cards and sticks are formatted with; never a network, pseudo or image file system.
  static const std::set<std::string_view> kCardTypes = {
      "vfat", "msdos", "exfat", "fuseblk", "fuse.exfat", "ntfs",    "ntfs3", "ext2",
      "ext3", "ext4",  "f2fs",  "btrfs",   "xfs",        "hfsplus", "udf"};
  // The closing slash keeps other users' folders out. An empty `user` gives "/media//", which no
  // mount point begins with, so then only removable devices count.
  const std::string media = "/media/" + std::string(user) + "/";
  const std::string runMedia = "/run/media/" + std::string(user) + "/";
  std::set<std::string> seen;
  std::vector<MountedCard> cards;
  for (const Mount& mount : mounts) {
    // These tests need no system call and come before `device` is asked. A root other than "/" is
    // a folder bound elsewhere, not the card itself.
    if (kCardTypes.count(mount.type) == 0 || mount.root != "/" ||
        mount.source.rfind("/dev/", 0) != 0) {
      continue;
    }
    const std::optional<Device> facts = device(mount);
    if (!facts) {
      continue;
    }
    const bool desktops = Under(mount.mountPoint, media) || Under(mount.mountPoint, runMedia);
    // The order matters: an id goes into `seen` only once its mount has been accepted. Otherwise a
    // fixed disk's mount at /mnt would use up the id and hide the desktop's mount of the same
    // device further down.
    if ((!desktops && !facts->removable) || !seen.insert(facts->id).second) {
      continue;
    }
    const std::string label = facts->label.empty() ? LastComponent(mount.mountPoint) : facts->label;
    cards.push_back(
        {PrintableUtf8(label), mount.mountPoint, PrintableUtf8(mount.mountPoint), mount.readOnly});
  }
  return cards;
}

namespace {

// A line of sysfs, or nothing.
std::string SysfsLine(const std::string& path) {
  // A file that cannot be opened or read gives the same empty string as an empty one, which
  // Removable uses to ask whether a file is there.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  char text[64];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  std::string line(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  return line.substr(0, line.find('\n'));
}

std::string RealPath(const std::string& path) {
  // Given no buffer, realpath allocates the result with malloc, hence the free. A path that does
  // not resolve comes back empty.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

bool Removable(const std::string& sysfs, const std::string& id) {
  std::string disk = RealPath(sysfs + "/dev/block/" + id);
  // /sys/dev/block/8:17 leads to a folder such as .../sdb/sdb1. Only a partition's folder has a
  // "partition" file, and "removable" lies one level up, in the disk's.
  if (!SysfsLine(disk + "/partition").empty()) {
    disk = disk.substr(0, disk.rfind('/'));  // a partition's disk holds it
  }
  return SysfsLine(disk + "/removable") == "1" || LastComponent(disk).rfind("mmcblk", 0) == 0;
}

std::string LabelOfLinkName(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto hex = [&](std::size_t at) {
      return std::isxdigit(static_cast<unsigned char>(name[at]));
    };
    // "MY\x20CARD" becomes "MY CARD". Both digits are checked before std::stoi, which would throw
    // on anything else; an incomplete escape is copied as it stands.
    if (name.substr(i, 2) == "\\x" && i + 3 < name.size() && hex(i + 2) && hex(i + 3)) {
      text.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      text.push_back(name[i]);
    }
  }
  return text;
}

namespace {

// Looks for the link that leads to `device`, which must already be a resolved path, since the
// links' targets are compared in that form. Without a match the label is empty and CardsAmong
// takes the mount point's last component.
std::string LabelOf(const std::string& device) {
  struct Close {
    void operator()(DIR* folder) const { closedir(folder); }
  };
  const std::unique_ptr<DIR, Close> folder(opendir("/dev/disk/by-label"));
  if (!folder) {
    return {};
  }
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && RealPath("/dev/disk/by-label/" + name) == device) {
      return LabelOfLinkName(name);
    }
  }
  return {};
}

// The block device under a mount, as sysfs tells of it.
std::optional<Device> BlockDevice(const Mount& mount) {
  struct stat st = {};
  // stat follows links, so a source that is a link to a block device passes too.
  if (stat(mount.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
    return std::nullopt;
  }
  Device device;
  // st_rdev is the number of the device the node stands for; st_dev would be that of the file
  // system holding /dev. The form "8:17" is how sysfs names its links.
  device.id = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  device.removable = Removable("/sys", device.id);
  device.label = LabelOf(RealPath(mount.source));
  return device;
}

}  // namespace

MountWatch::MountWatch() : fd_(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

MountWatch::~MountWatch() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool MountWatch::Changed() {
  // A timeout of 0 makes poll return at once. POLLERR need not be asked for, and the kernel sets
  // it along with POLLPRI when the mounts change. A failed poll counts as no change.
  pollfd watched = {fd_, POLLPRI, 0};
  // Each poll that reports a change takes it: the next reports only a later one.
  return fd_ >= 0 && poll(&watched, 1, 0) > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0;
}

}  // namespace platform::posix

std::vector<platform::MountedCard> platform::MountedCards() {
  std::string text;
  try {
    // Gathered whole before parsing, because a chunk may end in the middle of a line.
    ReadFileChunks("/proc/self/mountinfo", [&text](std::string_view bytes) {
      text.append(bytes);
      return true;
    });
  } catch (const EFOpenError&) {
    return {};  // no /proc: no card is known
  }
  const passwd* user = getpwuid(geteuid());
  return posix::CardsAmong(posix::ParseMountInfo(text), user ? user->pw_name : "",
                           posix::BlockDevice);
}
