// A memory card as a desktop mounts one: an exFAT image (what cameras format cards over 32 GB
// with) on a loop device, mounted through exfat-fuse at /media/USER/NAME. Needs root.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class RealCard {
 public:
  struct Options {
    std::string name;  // the folder it is mounted at, under /media/USER/
    bool readOnly = false;
    bool cameraFiles = false;        // a DCIM folder, as a camera leaves it
    std::string savedSettings = {};  // a "Save Config.txt" of an earlier run, unless empty
  };
  // Why no card can be made here, or empty when one can.
  static std::string Unavailable();

  explicit RealCard(const Options& options);
  ~RealCard();
  RealCard(const RealCard&) = delete;
  RealCard& operator=(const RealCard&) = delete;

  const std::string& Folder() const { return folder_; }
  bool Mounted() const { return mounted_; }
  void Mount();
  void Unmount();
  // As a card pulled out of its reader: its file system stops answering, then the system
  // unmounts it and the folder it was at goes.
  void Pull();
  // The card's files as they reached the image: it is mounted afresh to read them.
  std::vector<std::string> Entries();
  std::string Read(const std::string& name);

 private:
  void MountAs(bool readOnly);
  Options options_;
  std::string image_folder_, image_, device_, folder_;
  bool mounted_ = false;
};

}  // namespace testing_support
