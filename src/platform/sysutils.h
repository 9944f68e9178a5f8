// Exceptions, the local clock, date-time formatting and file functions.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The one exception class that reaches the user, in the standard error box.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EFOpenError : public Exception {
  using Exception::Exception;
};

class EStringListError : public Exception {
  using Exception::Exception;
};

// A local date and time to the millisecond.
class TDateTime {
 public:
  using Duration = std::chrono::milliseconds;
  TDateTime() = default;
  explicit TDateTime(std::chrono::local_time<Duration> t) : time_(t) {}
  std::chrono::local_time<Duration> LocalTime() const { return time_; }
  friend bool operator==(const TDateTime&, const TDateTime&) = default;

 private:
  std::chrono::local_time<Duration> time_{};
};

// Throws Exception for a date or time that does not exist.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);

// The system clock in the system's time zone, with daylight saving applied.
TDateTime Now();

// Patterns: yyyy/yy year, m/mm month (minutes right after an h), d/dd day, h/hh hour on the
// 24-hour clock unless am/pm or a/p follows, n/nn minute, s/ss second, z/zzz millisecond,
// am/pm and a/p designators, '...' and "..." literals. Letters are not case-sensitive; any other
// character stands for itself.
std::string FormatDateTime(std::string_view pattern, const TDateTime& value);

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// The working folder, as the system spells it, as UTF-8 text that draws on one line; what is no
// text becomes "?". Empty when the system cannot tell it.
std::string GetCurrentDir();

// True only when the name refers to a regular file, through links: a directory, a FIFO, a
// device or a socket is no file.
bool FileExists(const std::string& name);

// True only when the name refers to a directory, through links.
bool DirectoryExists(const std::string& name);

// Replaces the named file whole or not at all: the text goes to a new file in the same folder,
// reaches the device, and only then takes the name. A file without any write permission bit is
// left alone, whoever runs the program. Returns the system's reason when the file was not
// replaced; the old file then keeps its bytes.
std::optional<std::string> ReplaceFileWhole(const std::string& name, std::string_view text);

namespace platform {
// A memory card mounted at this moment.
struct MountedCard {
  std::string label;   // as the system names it, as ShownText gives it
  std::string folder;  // its top folder, to start in
  std::string shown;   // the same, as ShownText gives it
  bool readOnly = false;
};
// The working folder as the system spells it (bytes on POSIX systems, UTF-8 on Windows): to
// compare and to enter again, not to show. Empty when the system cannot tell it.
std::string WorkingFolder();
// UTF-8 text, or a folder spelled as WorkingFolder() spells one, as UTF-8 text that draws on one
// line, the window's text on every system: each byte that is no UTF-8 and each control character
// becomes "?".
std::string ShownText(const std::string& text);
// Makes `folder`, spelled as WorkingFolder spells it, the working folder. Returns the system's
// reason when it cannot be; the working folder then stays as it was.
std::optional<std::string> EnterFolder(const std::string& folder);
// Whether `folder` still names the working folder: false once the working folder has gone (its
// card pulled or unmounted) or something else has taken its name.
bool StillInFolder(const std::string& folder);

// The memory cards and sticks mounted now, from what the system lists of its mounts and devices
// at once, never waiting for a device: never a system, network or pseudo file system.
std::vector<MountedCard> MountedCards();

// Hands the file's bytes to `consume` in pieces until it returns false or the file ends; others
// may read the file meanwhile, not write it. Throws EFOpenError when it cannot be opened or read,
// or is no regular file; opening it never waits.
void ReadFileChunks(const std::string& name, const std::function<bool(std::string_view)>& consume);
// The running program's own file.
std::string ExecutablePath();
// The languages the user asks for, in order, as this system lists them: locale names ("de_AT",
// "pt_BR", "C"), unchecked.
std::vector<std::string> WantedLanguages();
// The bytes of the program's catalogue for `language` (a catalogue's name, "de" or "pt_BR"),
// where it has one.
std::optional<std::vector<unsigned char>> CatalogueBytes(const std::string& language);
// Reads a file's bytes in blocks with `read` (it fills the buffer it is given with up to that
// many bytes and returns how many, 0 at the end, or throws) and hands each to `consume` until it
// returns false or the file ends: a first block that holds any settings text, then larger ones
// for a file that goes on, still small enough to stay in the processor's cache while searched.
void ConsumeBlocks(const std::function<std::size_t(char* buffer, std::size_t size)>& read,
                   const std::function<bool(std::string_view)>& consume);
}  // namespace platform
