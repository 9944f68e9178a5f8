/*
 * Builds an 8 MiB exFAT image in a temporary folder, attaches it to a loop device and mounts that
 * through shell commands. The constructor goes from image to device to mount, throwing at the
 * first step that fails, and the destructor undoes them in reverse. The flag mounted_ tells the
 * destructor and the reading methods whether there is a mount to take down first.
 */
#include "real_card.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "fake_backend.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

int Run(const std::string& command) {
  return std::system(command.c_str());
}

// Reads the output to its end, so the command isn't cut off while writing. The result is empty
// when the command can't be started or prints nothing.
std::string FirstLine(const std::string& command) {
  std::string text;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, out) != nullptr) {
      text += line;
    }
    pclose(out);
  }
  return text.substr(0, text.find('\n'));
}

void Check(bool done, const std::string& what) {
  if (!done) {
    throw std::runtime_error("cannot " + what);
  }
}

// Keeps the shell from splitting or expanding the text, which must hold no single quote itself.
std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

std::string RealCard::Unavailable() {
  if (geteuid() != 0) {
    return "loop devices and mounts need root";
  }
  if (Run("command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null") != 0) {
    return "tools/setup.sh test installs exfatprogs and exfat-fuse";
  }
  return {};
}

RealCard::RealCard(const Options& options) : options_(options) {
  std::string pattern = (fs::temp_directory_path() / "dvrsetup-card-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "make a folder for the image");
  image_folder_ = pattern;
  image_ = image_folder_ + "/card.img";
  Check(Run("truncate -s 8M " + Quoted(image_) + " && mkfs.exfat -L CARD " + Quoted(image_) +
            " >/dev/null") == 0,
        "make the image");
  // Another test may take the free device between losetup's finding it and attaching to it.
  for (int attempt = 0; attempt < 10 && device_.empty(); ++attempt) {
    // A failed losetup prints no device, which leaves device_ empty and the loop trying, up to ten
    // times.
    device_ = FirstLine("losetup --find --show " + Quoted(image_) + " 2>/dev/null");
  }
  Check(!device_.empty(), "attach the image");
  const passwd* user = getpwuid(geteuid());
  Check(user != nullptr, "tell the user");
  folder_ = std::string("/media/") + user->pw_name + "/" + options.name;
  // Writable at first even for a read-only card, as the folder and settings below must be written
  // before it is remounted.
  MountAs(false);
  if (options.cameraFiles) {
    fs::create_directories(folder_ + "/DCIM/100MEDIA");
  }
  if (!options.savedSettings.empty()) {
    WriteFile(folder_ + "/Save Config.txt", options.savedSettings);
  }
  if (options.readOnly) {
    Unmount();
    MountAs(true);
  }
}

RealCard::~RealCard() {
  if (mounted_) {
    // Lazily, should a program still be in it.
    Run("umount -l " + Quoted(folder_) + " 2>/dev/null");
  }
  std::error_code ignored;
  // Removes only an empty folder, so files of a card still mounted there aren't deleted.
  fs::remove(folder_, ignored);
  if (!device_.empty()) {
    Run("losetup -d " + Quoted(device_) + " 2>/dev/null");
  }
  fs::remove_all(image_folder_, ignored);
}

void RealCard::MountAs(bool readOnly) {
  fs::create_directories(folder_);
  Check(Run(std::string("mount.exfat-fuse ") + (readOnly ? "-o ro " : "") + Quoted(device_) + " " +
            Quoted(folder_) + " >/dev/null 2>&1") == 0,
        "mount " + folder_);
  mounted_ = true;
}

void RealCard::Mount() {
  MountAs(options_.readOnly);
}

void RealCard::Unmount() {
  Check(Run("umount " + Quoted(folder_)) == 0, "unmount " + folder_);
  mounted_ = false;
}

void RealCard::Pull() {
  // The file system's daemon gone, every call on it fails, as the reader's would.
  // The bracket keeps the pattern from matching the shell that runs it.
  Run("pkill -KILL -f " + Quoted("[m]ount.exfat-fuse.*" + device_));
  Check(Run("umount -l " + Quoted(folder_)) == 0, "detach " + folder_);
  mounted_ = false;
  // The image and its loop device stay, so Mount can bring the same card back; MountAs makes the
  // folder again.
  fs::remove(folder_);
}

// Leaves the card unmounted, whatever it was before: a test that goes on using the folder calls
// Mount again.
std::vector<std::string> RealCard::Entries() {
  if (mounted_) {
    Unmount();
  }
  MountAs(true);
  std::vector<std::string> entries = FolderEntries(folder_);
  Unmount();
  return entries;
}

std::string RealCard::Read(const std::string& name) {
  if (mounted_) {
    Unmount();
  }
  MountAs(true);
  std::string text = ReadFile(folder_ + "/" + name);
  Unmount();
  return text;
}

}  // namespace testing_support
