// What the platform needs of a POSIX system: files, the clock, the program's own path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/strings.h"
#include "platform/sysutils.h"
#include "platform/translation.h"

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string BaseName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// mkostemp puts six letters or digits in place of the X's.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

std::string TemporaryPattern(const std::string& name) {
  const std::string base = BaseName(name);
  return name.substr(0, name.size() - base.size()) + "." + base + std::string(kTemporarySuffix);
}

// A write cut off by a crash or a power cut leaves its temporary behind, and nothing else ever
// removes it. Only names this writer makes for `name` are taken, only regular files, and only
// once they are old enough that no running copy of the program can still be writing them.
void RemoveStaleTemporaries(const std::string& name) {
  constexpr time_t kOldEnough = 60;  // seconds; a write takes milliseconds
  const std::string prefix = "." + BaseName(name) + ".";
  DIR* folder = opendir(FolderOf(name).c_str());
  if (folder == nullptr) {
    return;  // the write itself will say what is wrong with the folder
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(folder)) {
    const std::string_view entryName = entry->d_name;
    if (entryName.size() != prefix.size() + kTemporarySuffix.size() - 1 ||
        !entryName.starts_with(prefix) ||
        !std::all_of(entryName.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     entryName.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                              (c >= 'a' && c <= 'z');
                     })) {
      continue;
    }
    struct stat st = {};
    if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && now - st.st_mtime >= kOldEnough) {
      (void)unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes a rename in `folder` durable. File systems that cannot sync a folder say so with EINVAL;
// they have nothing more to flush.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

}  // namespace

bool FileExists(const std::string& name) {
  struct stat st = {};
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
  struct stat st = {};
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReplaceFileWhole(const std::string& name, std::string_view text) {
  RemoveStaleTemporaries(name);
  struct stat st = {};
  mode_t mode = NewFileMode();
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return Reason(EISDIR);
    }
    // A rename would get around the read-only bit when the process may write the folder (root
    // always may), so honour the bit here.
    if ((st.st_mode & 0222) == 0) {
      return Reason(EACCES);
    }
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    return Reason(errno);
  }

  std::string temporary = TemporaryPattern(name);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return Reason(errno);
  }
  // Only cosmetic: some card file systems keep no permission bits.
  (void)fchmod(fd, mode);

  int error = 0;
  if (!WriteAll(fd, text) || fsync(fd) != 0) {
    error = errno;
  }
  if (close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && rename(temporary.c_str(), name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary.c_str());
    return Reason(error);
  }
  if (!SyncFolder(FolderOf(name))) {
    return Reason(errno);
  }
  return std::nullopt;
}

void platform::ReadFileChunks(const std::string& name,
                              const std::function<bool(std::string_view)>& consume) {
  // Linux has no share modes; the file is open only while it is read. Opening never waits (a
  // FIFO put in the file's place would wait for a writer), and only a regular file is read.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st = {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) {
      close(fd);
    }
    throw EFOpenError(platform::Format(platform::Tr("Cannot open file %s"), {name}));
  }
  try {
    platform::ConsumeBlocks(
        [&](char* buffer, std::size_t size) {
          ssize_t n = 0;
          while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
          }
          if (n < 0) {
            throw EFOpenError(platform::Format(platform::Tr("Cannot read file %1$s: %2$s"),
                                               {name, std::strerror(errno)}));
          }
          return static_cast<std::size_t>(n);
        },
        consume);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
}

std::string GetCurrentDir() {
  return platform::ShownText(platform::WorkingFolder());
}

std::string platform::ShownText(const std::string& folder) {
  return PrintableUtf8(folder);
}

std::string platform::WorkingFolder() {
  const std::unique_ptr<char, decltype(&std::free)> folder(getcwd(nullptr, 0), &std::free);
  return folder ? std::string(folder.get()) : std::string();
}

std::optional<std::string> platform::EnterFolder(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) {
    return Reason(errno);
  }
  return std::nullopt;
}

bool platform::StillInFolder(const std::string& folder) {
  struct stat named = {};
  struct stat current = {};
  return stat(folder.c_str(), &named) == 0 && stat(".", &current) == 0 &&
         named.st_dev == current.st_dev && named.st_ino == current.st_ino;
}

std::string platform::ExecutablePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::vector<std::string> platform::WantedLanguages() {
  return GettextLanguages([](const char* name) { return std::getenv(name); });
}

// Installed, where Debian puts catalogues beside the program's own folder of programs; in a build
// folder, beside the program.
std::optional<std::vector<unsigned char>> platform::CatalogueBytes(const std::string& language) {
  const std::string program = ExecutablePath();
  const std::string folder = FolderOf(program);
  const std::string file = "/" + language + "/LC_MESSAGES/dvrsetup.mo";
  for (const std::string& locale : {folder + "/../share/locale", folder + "/locale"}) {
    std::vector<unsigned char> bytes;
    try {
      ReadFileChunks(locale + file, [&bytes](std::string_view chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return true;
      });
      return bytes;
    } catch (const EFOpenError&) {
      // Not in this place.
    }
  }
  return std::nullopt;
}
