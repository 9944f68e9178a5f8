// libFuzzer target: the mounts and the cards among them. Fields the kernel escapes come back whole
// from a line of mountinfo; any text parses into mounts that write back as the same lines; the
// cards among them are those a plain reading of the rule picks; a label udev escaped in a link's
// name comes back whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/mounts.h"
#include "platform/strings.h"

namespace {

using platform::posix::Device;
using platform::posix::Mount;

// A field as the kernel writes it into mountinfo.
std::string Escaped(std::string_view field) {
  std::string text;
  for (const char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      const auto byte = static_cast<unsigned char>(c);
      text += '\\';
      text += static_cast<char>('0' + (byte >> 6));
      text += static_cast<char>('0' + ((byte >> 3) & 7));
      text += static_cast<char>('0' + (byte & 7));
    } else {
      text += c;
    }
  }
  return text;
}

std::string Line(const Mount& mount, std::string_view optional) {
  return "36 25 8:17 " + Escaped(mount.root) + " " + Escaped(mount.mountPoint) +
         (mount.readOnly ? " ro,nosuid" : " rw,nosuid") + std::string(optional) + " - " +
         Escaped(mount.type) + " " + Escaped(mount.source) + " rw,errors=remount-ro\n";
}

std::string Shown(const Mount& m) {
  return fuzz_check::Quoted(m.root) + " " + fuzz_check::Quoted(m.mountPoint) + " " +
         fuzz_check::Quoted(m.type) + " " + fuzz_check::Quoted(m.source) +
         (m.readOnly ? " ro" : " rw");
}

bool Same(const Mount& a, const Mount& b) {
  return a.root == b.root && a.mountPoint == b.mountPoint && a.type == b.type &&
         a.source == b.source && a.readOnly == b.readOnly;
}

// What the fuzzer's devices are: made up from the source's name, so that the input chooses them.
std::optional<Device> DeviceOf(const Mount& mount) {
  const std::string& source = mount.source;
  if (source.size() % 5 == 4) {
    return std::nullopt;  // no block device
  }
  Device device;
  device.id = source.substr(0, 9);  // sources that start alike are one device
  device.removable = source.size() % 2 == 1;
  if (const std::size_t hash = source.find('#'); hash != std::string::npos) {
    device.label = source.substr(hash + 1);
  }
  return device;
}

// The card rule, read plainly.
std::vector<platform::MountedCard> ModelCards(const std::vector<Mount>& mounts) {
  const std::vector<std::string> cardTypes = {"vfat", "msdos", "exfat", "fuseblk", "fuse.exfat",
                                              "ntfs", "ntfs3", "ext2",  "ext3",    "ext4",
                                              "f2fs", "btrfs", "xfs",   "hfsplus", "udf"};
  const auto within = [](const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
  };
  std::vector<std::string> ids;
  std::vector<platform::MountedCard> cards;
  for (const Mount& m : mounts) {
    bool cardType = false;
    for (const std::string& type : cardTypes) {
      cardType = cardType || m.type == type;
    }
    const std::optional<Device> device = DeviceOf(m);
    if (!cardType || m.root != "/" || m.source.compare(0, 5, "/dev/") != 0 || !device) {
      continue;
    }
    if (!device->removable && !within(m.mountPoint, "/media/user/") &&
        !within(m.mountPoint, "/run/media/user/")) {
      continue;
    }
    bool seen = false;
    for (const std::string& id : ids) {
      seen = seen || id == device->id;
    }
    if (seen) {
      continue;
    }
    ids.push_back(device->id);
    std::string label = device->label;
    if (label.empty()) {
      label = m.mountPoint.substr(m.mountPoint.rfind('/') + 1);
    }
    cards.push_back({platform::PrintableUtf8(label), m.mountPoint,
                     platform::PrintableUtf8(m.mountPoint), m.readOnly});
  }
  return cards;
}

bool SameCards(const std::vector<platform::MountedCard>& a,
               const std::vector<platform::MountedCard>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].label != b[i].label || a[i].folder != b[i].folder || a[i].shown != b[i].shown ||
        a[i].readOnly != b[i].readOnly) {
      return false;
    }
  }
  return true;
}

// A label as udev writes it into a link's name: a backslash and what a name keeps out, as \xHH.
std::string LinkName(std::string_view label) {
  const std::string_view kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789#+-.:=@_";
  std::string name;
  for (const char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (kept.find(c) != std::string_view::npos || byte >= 0x80) {
      name += c;
    } else {
      const char* digits = "0123456789abcdef";
      name += "\\x";
      name += digits[byte >> 4];
      name += digits[byte & 15];
    }
  }
  return name;
}

// A link's name read plainly: \x and two hex digits is that byte.
std::string ModelLabel(const std::string& name) {
  std::string label;
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, 2, "\\x") == 0 && i + 4 <= name.size() &&
        name.find_first_not_of("0123456789abcdefABCDEF", i + 2) >= i + 4) {
      label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
      i += 4;
    } else {
      label += name[i++];
    }
  }
  return label;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The text as mountinfo.
  const std::vector<Mount> mounts = platform::posix::ParseMountInfo(text);
  std::string lines;
  for (const Mount& m : mounts) {
    for (const std::string* field : {&m.root, &m.mountPoint, &m.type, &m.source}) {
      FUZZ_CHECK(field->find('\0') == std::string::npos, "a NUL in " + Shown(m));
    }
    lines += Line(m, " shared:7");
  }
  const std::vector<Mount> again = platform::posix::ParseMountInfo(lines);
  FUZZ_CHECK(again.size() == mounts.size(), fuzz_check::Quoted(lines));
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    FUZZ_CHECK(Same(again[i], mounts[i]), Shown(mounts[i]) + " came back as " + Shown(again[i]));
  }
  const std::vector<platform::MountedCard> cards =
      platform::posix::CardsAmong(mounts, "user", DeviceOf);
  FUZZ_CHECK(SameCards(cards, ModelCards(mounts)), fuzz_check::Quoted(text));

  // The text as the fields of one mount, apart at NULs, which no path holds.
  std::vector<std::string> fields(4);
  std::size_t field = 0;
  for (const char c : text) {
    if (c == '\0') {
      field = (field + 1) % fields.size();
    } else {
      fields[field] += c;
    }
  }
  Mount mount;
  mount.root = "/" + fields[0];
  mount.mountPoint = "/" + fields[1];
  mount.type = fields[2].empty() ? "vfat" : fields[2];
  mount.source = fields[3];
  mount.readOnly = size % 2 == 1;
  const std::string line = Line(mount, size % 3 == 0 ? "" : " master:1 propagate_from:2");
  const std::vector<Mount> parsed = platform::posix::ParseMountInfo(line);
  FUZZ_CHECK(parsed.size() == 1 && Same(parsed[0], mount),
             fuzz_check::Quoted(line) + " for " + Shown(mount));

  // The text as a label, and as a link's name.
  FUZZ_CHECK(platform::posix::LabelOfLinkName(LinkName(text)) == text,
             fuzz_check::Quoted(LinkName(text)));
  FUZZ_CHECK(platform::posix::LabelOfLinkName(text) == ModelLabel(text),
             fuzz_check::Quoted(platform::posix::LabelOfLinkName(text)) + " but the rule " +
                 fuzz_check::Quoted(ModelLabel(text)));
  return 0;
}
