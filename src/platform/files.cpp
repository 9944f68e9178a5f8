#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sysutils.h"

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

std::string TemporaryPattern(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, base) + "." + name.substr(base) + ".XXXXXX";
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
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::string> ReplaceFile(const std::string& name, std::string_view text) {
  struct stat st {};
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
    mode = st.st_mode & 07777;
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
