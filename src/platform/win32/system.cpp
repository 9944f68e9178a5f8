// What the platform needs of Windows: files, the clock, the program's own path.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>

#include "platform/resources.h"
#include "platform/strings.h"
#include "platform/sysutils.h"
#include "platform/translation.h"

namespace {

// Text is UTF-8 inside the program and wide at the system's calls: a name or a message reads the
// same whatever the system's code page.
std::string Utf8(const wchar_t* text, int length) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), bytes, nullptr, nullptr);
  return converted;
}

std::wstring Wide(const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(std::max(chars, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, converted.data(), chars);
  return converted;
}

std::string Reason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason =
      n > 0 && text != nullptr ? Utf8(text, static_cast<int>(n)) : "error " + std::to_string(error);
  if (text != nullptr) {
    LocalFree(text);
  }
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

std::string TemporaryName(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, base) + "~" + name.substr(base) + "." +
         std::to_string(GetCurrentProcessId()) + ".tmp";
}

// A write cut off by a crash or a power cut leaves its temporary behind, and nothing else ever
// removes it. Only names this writer makes for `name` are taken, only plain files, and only once
// they are old enough that no running copy of the program can still be writing them.
void RemoveStaleTemporaries(const std::string& name) {
  constexpr ULONGLONG kOldEnough = 60ULL * 10'000'000;  // a minute, in 100 ns steps
  const std::size_t slash = name.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string prefix = "~" + name.substr(folder.size()) + ".";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Wide(folder + prefix + "*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  FILETIME nowTime{};
  GetSystemTimeAsFileTime(&nowTime);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  do {
    const std::string entry = Utf8(found.cFileName, static_cast<int>(wcslen(found.cFileName)));
    const std::string digits = entry.size() > prefix.size() + 4
                                   ? entry.substr(prefix.size(), entry.size() - prefix.size() - 4)
                                   : std::string();
    const bool ours =
        entry.starts_with(prefix) && entry.ends_with(".tmp") && !digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool plain =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (ours && plain && ticks(nowTime) >= ticks(found.ftLastWriteTime) + kOldEnough) {
      DeleteFileW(Wide(folder + entry).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

bool FileExists(const std::string& name) {
  const DWORD attributes = GetFileAttributesW(Wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A link may lead to a pipe or a device: only a file on a disk is one. Opened for no access,
  // it is asked nothing that could wait or be refused for sharing.
  const HANDLE file =
      CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A file that others hold or that may not be read: reading it will say so. A pipe without
    // its server or a device that is not there is no file.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  return regular;
}

bool DirectoryExists(const std::string& name) {
  const DWORD attributes = GetFileAttributesW(Wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> ReplaceFileWhole(const std::string& name, std::string_view text) {
  RemoveStaleTemporaries(name);
  const DWORD attributes = GetFileAttributesW(Wide(name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Reason(ERROR_ACCESS_DENIED);
    }
  }
  const std::string temporary = TemporaryName(name);
  const HANDLE file = CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Reason(GetLastError());
  }
  DWORD error = 0;
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !FlushFileBuffers(file)) {
    error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
  }
  if (!CloseHandle(file) && error == 0) {
    error = GetLastError();
  }
  // Replacing fails while another program holds the target open without sharing it.
  if (error == 0 && !MoveFileExW(Wide(temporary).c_str(), Wide(name).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(Wide(temporary).c_str());
    return Reason(error);
  }
  return std::nullopt;
}

void platform::ReadFileChunks(const std::string& name,
                              const std::function<bool(std::string_view)>& consume) {
  const HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw EFOpenError(platform::Format(platform::Tr("Cannot open file %s"), {name}));
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {  // a pipe or a device, put there since the check
    CloseHandle(file);
    throw EFOpenError(platform::Format(platform::Tr("Cannot open file %s"), {name}));
  }
  try {
    platform::ConsumeBlocks(
        [&](char* buffer, std::size_t size) {
          DWORD n = 0;
          if (!::ReadFile(file, buffer, static_cast<DWORD>(size), &n, nullptr)) {
            throw EFOpenError(platform::Format(platform::Tr("Cannot read file %1$s: %2$s"),
                                               {name, Reason(GetLastError())}));
          }
          return static_cast<std::size_t>(n);
        },
        consume);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
}

namespace {

std::wstring CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  const DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, folder.data());
  folder.resize(length < size ? length : 0);
  return folder;
}

// Which file or folder a name opens, as the volume and the file's index on it.
std::optional<std::pair<DWORD, ULONGLONG>> Identity(const wchar_t* name) {
  HANDLE handle = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) {
    return std::nullopt;
  }
  return std::pair{info.dwVolumeSerialNumber,
                   (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::string platform::WorkingFolder() {
  const std::wstring folder = CurrentFolder();
  return Utf8(folder.data(), static_cast<int>(folder.size()));
}

std::optional<std::string> platform::EnterFolder(const std::string& folder) {
  DWORD oldMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode);
  const bool entered = SetCurrentDirectoryW(Wide(folder).c_str()) != 0;
  const DWORD error = GetLastError();
  SetThreadErrorMode(oldMode, nullptr);
  if (!entered) {
    return Reason(error);
  }
  return std::nullopt;
}

bool platform::StillInFolder(const std::string& folder) {
  DWORD oldMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode);
  const auto named = Identity(Wide(folder).c_str());
  const auto current = Identity(L".");
  SetThreadErrorMode(oldMode, nullptr);
  return named && current && *named == *current;
}

std::string GetCurrentDir() {
  return platform::ShownText(platform::WorkingFolder());
}

// A name that is no text (half of a surrogate pair) came from the system as U+FFFD already.
std::string platform::ShownText(const std::string& text) {
  return PrintableUtf8(text);
}

// The drives of removable type with a medium in them; an empty reader is asked without the
// system's "no disk" box.
std::vector<platform::MountedCard> platform::MountedCards() {
  std::vector<MountedCard> cards;
  const DWORD drives = GetLogicalDrives();
  DWORD oldMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode);
  for (int letter = 0; letter < 26; ++letter) {
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
    wchar_t label[MAX_PATH + 1] = L"";
    DWORD flags = 0;
    if ((drives & (1u << letter)) == 0 || GetDriveTypeW(root) != DRIVE_REMOVABLE ||
        !GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, &flags, nullptr, 0)) {
      continue;
    }
    const std::string folder = Utf8(root, 3);
    cards.push_back({ShownText(Utf8(label, static_cast<int>(wcslen(label)))), folder,
                     ShownText(folder), (flags & FILE_READ_ONLY_VOLUME) != 0});
  }
  SetThreadErrorMode(oldMode, nullptr);
  return cards;
}

std::string platform::ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = 0;
  while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
             path.size() &&
         path.size() < 32768) {
    path.resize(path.size() * 2);
  }
  return Utf8(path.data(), static_cast<int>(n));
}

TDateTime Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

namespace {

// The strings of a list of them, as Windows keeps it: each ends with a NUL, the list with another.
std::vector<std::string> Strings(const wchar_t* list) {
  std::vector<std::string> strings;
  for (const wchar_t* item = list; *item != L'\0'; item += wcslen(item) + 1) {
    strings.push_back(Utf8(item, static_cast<int>(wcslen(item))));
  }
  return strings;
}

// The languages the user put in order in the system's settings, which programs are to show the
// first of that they have; the display languages are only those of them the system has installed.
std::vector<std::string> PreferredLanguages() {
  const wchar_t* key = L"Control Panel\\International\\User Profile";
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"Languages", RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS ||
      bytes == 0) {
    return {};
  }
  std::wstring list(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"Languages", RRF_RT_REG_MULTI_SZ, nullptr, list.data(),
                   &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return Strings(list.c_str());
}

std::vector<std::string> DisplayLanguages() {
  ULONG count = 0, size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return {};
  }
  std::wstring list(size + 1, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) {
    return {};
  }
  return Strings(list.c_str());
}

}  // namespace

// The user's languages in the user's order, then the display languages.
std::vector<std::string> platform::WantedLanguages() {
  std::vector<std::string> tags = PreferredLanguages();
  for (std::string& tag : DisplayLanguages()) {
    tags.push_back(std::move(tag));
  }
  return FromLanguageTags(tags);
}

std::optional<std::vector<unsigned char>> platform::CatalogueBytes(const std::string& language) {
  return EmbeddedCatalogue(language);
}
