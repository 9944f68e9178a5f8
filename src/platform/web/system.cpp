// What the platform needs of a browser: the folder the page was given, its files, the program's
// name. The folder's calls are promises; each of these functions waits for its own.
#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/sysutils.h"
#include "platform/translation.h"

namespace {

// The page (dvrsetup-page.js) gives each run of the program its folder, through Module.dvr.
EM_ASYNC_JS(int, dvr_file_exists, (const char* name),
            { return (await Module.dvr.fileExists(UTF8ToString(name))) ? 1 : 0; });

// Null when the file was replaced; else the reason (never empty), allocated with malloc.
EM_ASYNC_JS(char*, dvr_replace_file, (const char* name, const char* text, std::size_t size), {
  const bytes = HEAPU8.slice(text, text + size);
  const reason = await Module.dvr.replaceFile(UTF8ToString(name), bytes);
  return reason ? stringToNewUTF8(reason) : 0;
});

// 0 when the file is open for reading; else the reason, allocated with malloc.
EM_ASYNC_JS(char*, dvr_open_file, (const char* name), {
  const reason = await Module.dvr.openForReading(UTF8ToString(name));
  return reason ? stringToNewUTF8(reason) : 0;
});

// The number of bytes read into `buffer` (0 at the end), or -1 with the reason kept for
// dvr_read_error.
EM_ASYNC_JS(int, dvr_read_chunk, (char* buffer, std::size_t size), {
  const chunk = await Module.dvr.readChunk(size);
  if (!chunk) {
    return -1;
  }
  HEAPU8.set(chunk, buffer);
  return chunk.length;
});

EM_ASYNC_JS(char*, dvr_read_error, (), { return stringToNewUTF8(await Module.dvr.readError()); });

EM_ASYNC_JS(char*, dvr_folder_name, (), { return stringToNewUTF8(await Module.dvr.folderName()); });

std::string Take(char* text) {
  const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

bool FileExists(const std::string& name) {
  return dvr_file_exists(name.c_str()) != 0;
}

// The page's folder holds files only, as far as the program is concerned.
bool DirectoryExists(const std::string& /*name*/) {
  return false;
}

std::optional<std::string> ReplaceFileWhole(const std::string& name, std::string_view text) {
  char* reason = dvr_replace_file(name.c_str(), text.data(), text.size());
  if (reason == nullptr) {
    return std::nullopt;
  }
  return Take(reason);
}

void platform::ReadFileChunks(const std::string& name,
                              const std::function<bool(std::string_view)>& consume) {
  if (char* reason = dvr_open_file(name.c_str())) {
    Take(reason);
    throw EFOpenError(platform::Format(platform::Tr("Cannot open file %s"), {name}));
  }
  platform::ConsumeBlocks(
      [&name](char* buffer, std::size_t size) {
        const int n = dvr_read_chunk(buffer, size);
        if (n < 0) {
          throw EFOpenError(platform::Format(platform::Tr("Cannot read file %1$s: %2$s"),
                                             {name, Take(dvr_read_error())}));
        }
        return static_cast<std::size_t>(n);
      },
      consume);
}

std::string GetCurrentDir() {
  return Take(dvr_folder_name());
}

std::string platform::ExecutablePath() {
  return "dvrsetup";
}

namespace {
// The browser's languages, in the user's order, one tag a line.
EM_JS(char*, dvr_languages, (), {
  const browser = globalThis.navigator;
  const tags = (browser && browser.languages) || [];
  return stringToNewUTF8(tags.join('\n'));
});
}  // namespace

std::vector<std::string> platform::WantedLanguages() {
  const std::string list = Take(dvr_languages());
  std::vector<std::string> tags;
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find('\n', start), list.size());
    tags.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return FromLanguageTags(tags);
}

namespace {
// The page fetches a catalogue when the program asks for it, and only then: a page in one language
// loads that language's alone. Nothing when the page has none of that name; else the bytes,
// allocated with malloc, and their number in `size`. Asked for at start-up only, before any input
// can enter the program.
EM_ASYNC_JS(unsigned char*, dvr_catalogue, (const char* language, std::size_t* size), {
  const bytes = await Module.dvr.catalogue(UTF8ToString(language));
  if (!bytes) {
    return 0;
  }
  const at = _malloc(Math.max(bytes.length, 1));
  HEAPU8.set(bytes, at);
  HEAPU32[size >> 2] = bytes.length;
  return at;
});
}  // namespace

std::optional<std::vector<unsigned char>> platform::CatalogueBytes(const std::string& language) {
  std::size_t size = 0;
  const std::unique_ptr<unsigned char, decltype(&std::free)> bytes(
      dvr_catalogue(language.c_str(), &size), &std::free);
  if (!bytes) {
    return std::nullopt;
  }
  return std::vector<unsigned char>(bytes.get(), bytes.get() + size);
}

// The page gives each run its folder and starts a new run for another: the program never moves.
std::string platform::WorkingFolder() {
  return GetCurrentDir();
}

std::string platform::ShownText(const std::string& folder) {
  return folder;
}

std::optional<std::string> platform::EnterFolder(const std::string& /*folder*/) {
  return "The page chooses the folder";
}

bool platform::StillInFolder(const std::string& /*folder*/) {
  return true;
}

// The page offers the browser's own folder picker in their place.
std::vector<platform::MountedCard> platform::MountedCards() {
  return {};
}
