// Finding the memory cards among the mounts: mountinfo's lines, and which mounts are cards.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "fake_backend.h"
#include "platform/posix/mounts.h"
#include "real_card.h"

namespace {

using platform::posix::CardsAmong;
using platform::posix::Device;
using platform::posix::Mount;
using platform::posix::ParseMountInfo;

TEST(ParseMountInfo, ReadsTheFieldsOfEachLine) {
  const struct {
    const char* line;
    Mount expected;
  } cases[] = {
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
       {"/mnt1", "/mnt2", "ext3", "/dev/root", false}},
      // No optional fields, and more than one.
      {"22 1 0:21 / /proc rw,nosuid - proc proc rw", {"/", "/proc", "proc", "proc", false}},
      {"40 22 8:17 / /media/user/CARD rw shared:7 master:3 propagate_from:2 - vfat /dev/sdb1 rw",
       {"/", "/media/user/CARD", "vfat", "/dev/sdb1", false}},
      // Spaces, tabs and backslashes as mountinfo escapes them.
      {"41 30 7:0 / /media/user/MY\\040CARD\\011&\\134x rw,nosuid - fuseblk /dev/loop0 rw",
       {"/", "/media/user/MY CARD\t&\\x", "fuseblk", "/dev/loop0", false}},
      // Read-only, for this mount or for the whole file system.
      {"42 30 179:1 / /media/user/CAM ro,nosuid - exfat /dev/mmcblk0p1 rw",
       {"/", "/media/user/CAM", "exfat", "/dev/mmcblk0p1", true}},
      {"43 30 179:1 / /media/user/CAM rw - exfat /dev/mmcblk0p1 ro,iocharset=utf8",
       {"/", "/media/user/CAM", "exfat", "/dev/mmcblk0p1", true}},
      // A folder of a file system bound elsewhere.
      {"44 30 8:17 /DCIM /home/user/photos rw - vfat /dev/sdb1 rw",
       {"/DCIM", "/home/user/photos", "vfat", "/dev/sdb1", false}},
      // Escapes that end their fields.
      {"45 30 8:17 /a\\134 /media/user/CARD\\040 rw - vfat /dev/sdb\\011 rw",
       {"/a\\", "/media/user/CARD ", "vfat", "/dev/sdb\t", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto mounts = ParseMountInfo(std::string(c.line) + "\n");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].root, c.expected.root);
    EXPECT_EQ(mounts[0].mountPoint, c.expected.mountPoint);
    EXPECT_EQ(mounts[0].type, c.expected.type);
    EXPECT_EQ(mounts[0].source, c.expected.source);
    EXPECT_EQ(mounts[0].readOnly, c.expected.readOnly);
  }
}

TEST(ParseMountInfo, PassesOverWhatIsNoLine) {
  const auto mounts = ParseMountInfo(
      "\n"
      "garbage\n"
      "45 30 8:1 / /mnt rw shared:1\n"              // cut off before its dash
      "46 30 8:1 / /mnt rw - ext4\n"                // no source
      "47 30 8:1 / /boot rw - ext4 /dev/sda1 rw");  // the last line, without its break
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].mountPoint, "/boot");
}

// A file system mounted from "" has an empty field for its source: the fields after it stay theirs.
TEST(ParseMountInfo, KeepsAnEmptySource) {
  const auto mounts = ParseMountInfo("46 30 0:60 / /mnt/ram rw - tmpfs  ro,size=64k\n");
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].type, "tmpfs");
  EXPECT_EQ(mounts[0].source, "");
  EXPECT_TRUE(mounts[0].readOnly);
}

// No path holds a NUL: a field with one, raw or escaped, would name a folder cut short.
TEST(ParseMountInfo, PassesOverALineWithANul) {
  using namespace std::string_literals;
  const auto mounts = ParseMountInfo(
      "47 30 8:17 / /media/user/CARD\\000/x rw - vfat /dev/sdb1 rw\n"
      "48 30 8:17 / /media/user/CARD\0/x rw - vfat /dev/sdb1 rw\n"s
      "49 30 8:17 / /media/user/CARD rw - vfat /dev/sdb1\\000 rw\n"
      "50 30 8:17 / /media/user/STICK rw - vfat /dev/sdc1 rw\n");
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].mountPoint, "/media/user/STICK");
}

// The mounts of a desktop with a system disk, a network share, pseudo file systems and cards;
// the devices as sysfs would tell of them.
TEST(CardsAmong, OffersCardsAndSticksAndNothingElse) {
  const std::map<std::string, Device> devices = {
      {"/dev/sda1", {"8:1", false, ""}},          // the system disk
      {"/dev/sda2", {"8:2", false, "home"}},      // its other partition
      {"/dev/sdb1", {"8:17", true, "STICK"}},     // a stick, removable
      {"/dev/mmcblk0p1", {"179:1", true, ""}},    // a built-in reader's card
      {"/dev/loop0", {"7:0", false, "CAMERA"}},   // an image the desktop mounted
      {"/dev/loop1", {"7:1", false, ""}},         // an image mounted by hand, elsewhere
      {"/dev/sdc1", {"8:33", false, "DATA"}},     // another user's disk
      {"/dev/sdd1", {"8:49", false, "\xff\xfe"}}  // a label that is no UTF-8
  };
  const std::string mountinfo =
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 0:21 / /proc rw - proc proc rw\n"
      "3 1 0:22 / /run rw - tmpfs tmpfs rw\n"
      "4 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "5 1 0:40 / /media/user/share rw - nfs4 server:/share rw\n"
      "6 1 0:41 / /media/user/ram rw - tmpfs tmpfs rw\n"
      "7 1 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n"
      "8 1 179:1 / /mnt/sd\\040card ro - exfat /dev/mmcblk0p1 rw\n"
      "9 1 0:50 / /run/media/user/CAMERA rw - fuseblk /dev/loop0 rw\n"
      "10 1 7:1 / /srv/image rw - vfat /dev/loop1 rw\n"
      "11 1 8:33 / /media/other/DATA rw - ext4 /dev/sdc1 rw\n"
      "12 1 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n"             // the stick once more
      "13 1 8:17 /DCIM /home/user/photos rw - vfat /dev/sdb1 rw\n"  // and a folder of it
      "14 1 0:51 / /media/user rw - tmpfs tmpfs rw\n"
      "15 1 8:49 / /media/user/odd rw - vfat /dev/sdd1 rw\n"
      "16 1 0:52 / /media/user/snap rw - squashfs /dev/loop2 ro\n";
  const auto cards =
      CardsAmong(ParseMountInfo(mountinfo), "user", [&](const Mount& m) -> std::optional<Device> {
        const auto it = devices.find(m.source);
        return it == devices.end() ? std::nullopt : std::optional<Device>(it->second);
      });
  std::vector<std::tuple<std::string, std::string, bool>> found;
  for (const auto& card : cards) {
    found.emplace_back(card.label, card.folder, card.readOnly);
  }
  const decltype(found) expected = {
      {"STICK", "/media/user/STICK", false},
      {"sd card", "/mnt/sd card", true},  // no label known: its folder's name
      {"CAMERA", "/run/media/user/CAMERA", false},
      {"??", "/media/user/odd", false},
  };
  EXPECT_EQ(found, expected);
}

// Two cards of one label are two cards; the folder tells them apart.
TEST(CardsAmong, KeepsTwoCardsOfTheSameLabel) {
  const auto camera = [](const Mount& m) { return Device{m.source, true, "CAMERA"}; };
  const auto cards =
      CardsAmong(ParseMountInfo("1 0 8:17 / /media/user/CAMERA rw - exfat /dev/sdb1 rw\n"
                                "2 0 8:33 / /media/user/CAMERA1 rw - exfat /dev/sdc1 rw\n"),
                 "user", camera);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].label, cards[1].label);
  EXPECT_NE(cards[0].folder, cards[1].folder);
}

// A mount where the desktop mounts cards, of each file system, on a removable device: only those
// of cards and sticks are offered, never an image's or a disc's.
TEST(CardsAmong, OffersTheFileSystemsOfCardsAlone) {
  const struct {
    const char* type;
    bool offered;
  } cases[] = {
      {"vfat", true},   {"exfat", true},   {"fuseblk", true},   {"ntfs3", true},
      {"ext4", true},   {"udf", true},     {"squashfs", false}, {"iso9660", false},
      {"erofs", false}, {"cramfs", false}, {"overlay", false},  {"fuse.sshfs", false},
      {"tmpfs", false}, {"nfs4", false},
  };
  const auto removable = [](const Mount& m) { return Device{m.source, true, ""}; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto cards = CardsAmong(ParseMountInfo("1 0 8:17 / /media/user/CARD rw - " +
                                                 std::string(c.type) + " /dev/sdb1 rw\n"),
                                  "user", removable);
    EXPECT_EQ(cards.size(), c.offered ? 1u : 0u);
  }
}

// A folder of a card bound elsewhere is no card, even where the card itself is not mounted.
TEST(CardsAmong, OffersNoFolderBoundFromACard) {
  const auto removable = [](const Mount& m) { return Device{m.source, true, ""}; };
  for (const char* line : {"1 0 8:17 /DCIM /media/user/DCIM rw - vfat /dev/sdb1 rw\n",
                           "1 0 8:17 /DCIM /mnt/photos rw - vfat /dev/sdb1 rw\n"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(CardsAmong(ParseMountInfo(line), "user", removable).empty());
  }
}

// A by-label link's name, as udev writes a label into one.
TEST(LabelOfLinkName, UndoesUdevsEscapes) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"CARD", "CARD"},
      {"MY\\x20CARD", "MY CARD"},
      {"a\\x2fb\\x5cc", "a/b\\c"},
      {"A\\x2FB", "A/B"},    // capitals
      {"\\x20\\x20", "  "},  // one after another
      {"END\\x21", "END!"},  // at the end
      {"\\xc3\\xa9t\\xC3\\xA9", "\xc3\xa9t\xc3\xa9"},
      {"\\x2", "\\x2"},  // no escape: too short, no hex digits, no x
      {"a\\x", "a\\x"},
      {"\\xg1", "\\xg1"},
      {"\\x1g", "\\x1g"},
      {"\\y20", "\\y20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::posix::LabelOfLinkName(c.name), c.label);
  }
}

// Whether a device is removable, asked of a made-up sysfs: a partition's disk says so, or the
// disk is a memory card reader's, which says 0.
TEST(Removable, AsksThePartitionsDiskAndCountsCardReaders) {
  testing_support::ScopedWorkingFolder sysfs;
  namespace fs = std::filesystem;
  const struct {
    const char* id;
    const char* disk;       // under devices/, in sysfs's own layout
    const char* partition;  // the device's, or none for a whole disk
    const char* removable;  // the disk's word
    bool expected;
  } cases[] = {
      {"8:17", "pci0000:00/usb1/host6/block/sdb", "sdb1", "1", true},
      {"8:32", "pci0000:00/usb1/host7/block/sdc", nullptr, "1", true},
      {"8:1", "pci0000:00/ata1/host0/block/sda", "sda1", "0", false},
      {"8:0", "pci0000:00/ata1/host0/block/sda", nullptr, "0", false},
      {"179:1", "platform/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "0", true},
      {"179:0", "platform/mmc0/mmc0:0001/block/mmcblk0", nullptr, "0", true},
      {"259:1", "pci0000:00/nvme0/block/nvme0n1", "nvme0n1p1", "0", false},
  };
  for (const auto& c : cases) {
    const fs::path disk = fs::path(sysfs.path()) / "devices" / c.disk;
    const fs::path device = c.partition ? disk / c.partition : disk;
    fs::create_directories(device);
    testing_support::WriteFile(disk / "removable", std::string(c.removable) + "\n");
    if (c.partition) {
      testing_support::WriteFile(device / "partition", "1\n");
    }
    fs::create_directories(fs::path(sysfs.path()) / "dev/block");
    fs::create_directory_symlink(fs::relative(device, fs::path(sysfs.path()) / "dev/block"),
                                 fs::path(sysfs.path()) / "dev/block" / c.id);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(platform::posix::Removable(sysfs.path(), c.id), c.expected);
  }
  EXPECT_FALSE(platform::posix::Removable(sysfs.path(), "8:48")) << "a device sysfs lacks";
}

// A mount and an unmount, each told once, as they happen; nothing before.
TEST(MountWatch, TellsOfEachMountAndUnmountOnce) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting needs root";
  }
  testing_support::ScopedWorkingFolder folder;
  platform::posix::MountWatch watch;
  ASSERT_GE(watch.fd(), 0);
  EXPECT_FALSE(watch.Changed());
  ASSERT_EQ(mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k"), 0);
  struct Unmount {  // whatever fails below
    std::string path;
    ~Unmount() {
      if (!path.empty()) {
        umount2(path.c_str(), MNT_DETACH);
      }
    }
  } unmount{folder.path()};
  EXPECT_TRUE(watch.Changed());
  EXPECT_FALSE(watch.Changed());
  ASSERT_EQ(umount2(folder.path().c_str(), MNT_DETACH), 0);
  unmount.path.clear();
  EXPECT_TRUE(watch.Changed());
  EXPECT_FALSE(watch.Changed());
}

// A real card, mounted read-only where the desktop mounts one for its user.
class RealCard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing_support::RealCard::Unavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    card_.emplace(testing_support::RealCard::Options{.name = label_, .readOnly = true});
  }
  std::string label_ = "DVR CARD " + std::to_string(getpid());
  std::optional<testing_support::RealCard> card_;
};

TEST_F(RealCard, IsFoundWhereTheDesktopMountedIt) {
  const auto cards = platform::MountedCards();
  const auto card = std::find_if(cards.begin(), cards.end(),
                                 [&](const auto& c) { return c.folder == card_->Folder(); });
  ASSERT_NE(card, cards.end());
  // Without udev the system knows no label; the desktop names the folder after it.
  EXPECT_TRUE(card->label == "CARD" || card->label == label_) << card->label;
  EXPECT_TRUE(card->readOnly);
  for (const auto& c : cards) {
    EXPECT_NE(c.folder, "/") << "the system disk";
  }
}

}  // namespace
