#include "platform/strings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/sysutils.h"
#include "platform/translation.h"

namespace platform {

namespace {

// The length of the UTF-8 sequence that starts `rest`, or 0 when none does: no overlong forms,
// no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view rest) {
  const auto byte = [&rest](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (rest.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string PrintableUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const bool control =
        lead < 0x20 || lead == 0x7F ||
        (length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0);
    if (length == 0 || control) {
      text += '?';
      bytes.remove_prefix(length == 0 ? 1 : length);
    } else {
      text += bytes.substr(0, length);
      bytes.remove_prefix(length);
    }
  }
  return text;
}

std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      starts.push_back(i);
    }
  }
  starts.push_back(text.size());
  return starts;
}

std::string WithoutAccelerators(std::string_view caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;  // "&&" reads as one ampersand, "&x" as x
    }
    text += caption[i];
  }
  return text;
}

void LineSplitter::EndLine() {
  lines_.push_back(std::move(line_));
  line_.clear();
  lineOpen_ = false;
}

bool LineSplitter::Feed(std::string_view bytes) {
  // The bytes that end a line or the text, each searched for with memchr over the rest of the
  // block, and only once the previous find of it has been passed: every byte is looked at by a
  // whole-block search at most three times, never one by one.
  static constexpr char kBreaks[] = {'\r', '\n', '\0'};
  const auto find = [&bytes](char c, std::size_t from) {
    const void* at = std::memchr(bytes.data() + from, c, bytes.size() - from);
    return at == nullptr ? bytes.size()
                         : static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
  };
  if (ended_ || Full()) {
    return false;  // nothing to search for
  }
  std::size_t next[3];
  for (std::size_t i = 0; i < 3; ++i) {
    next[i] = find(kBreaks[i], 0);
  }
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (ended_ || Full()) {
      return false;
    }
    if (afterCr_) {
      afterCr_ = false;
      if (bytes[pos] == '\n') {
        ++pos;
        continue;
      }
    }
    std::size_t stop = bytes.size();
    for (std::size_t i = 0; i < 3; ++i) {
      if (next[i] < pos) {
        next[i] = find(kBreaks[i], pos);
      }
      stop = std::min(stop, next[i]);
    }
    if (stop > pos) {
      lineOpen_ = true;
      const std::size_t room = limits_.lineLength - std::min(limits_.lineLength, line_.size());
      line_.append(bytes.substr(pos, std::min(stop - pos, room)));
      pos = stop;
      continue;
    }
    const char c = bytes[pos++];
    if (c == '\0') {
      ended_ = true;
    } else {
      EndLine();
      afterCr_ = c == '\r';
    }
  }
  return !ended_ && !Full();
}

std::vector<std::string> LineSplitter::Finish() {
  if (lineOpen_ && !Full()) {
    EndLine();
  }
  return std::move(lines_);
}

}  // namespace platform

void TStringList::LoadFromFile(const std::string& name, platform::LineSplitter::Limits limits) {
  platform::LineSplitter splitter(limits);
  platform::ReadFileChunks(name,
                           [&splitter](std::string_view bytes) { return splitter.Feed(bytes); });
  lines_ = splitter.Finish();
}

void TStringList::SetText(std::string_view text, platform::LineSplitter::Limits limits) {
  platform::LineSplitter splitter(limits);
  splitter.Feed(text);
  lines_ = splitter.Finish();
}

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) {
    throw EStringListError(
        platform::Format(platform::Tr("List index out of bounds (%s)"), {std::to_string(index)}));
  }
  return lines_[static_cast<std::size_t>(index)];
}

void platform::ConsumeBlocks(const std::function<std::size_t(char* buffer, std::size_t size)>& read,
                             const std::function<bool(std::string_view)>& consume) {
  constexpr std::size_t kFirstBlock = 64 * 1024, kBlock = 256 * 1024;
  // Page-aligned: the kernel's copy into a buffer that is not 64-byte aligned runs at a fraction
  // of its speed, and new[] only aligns to 16. Left uninitialised: each block is read over.
  static constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(char* p) const { ::operator delete[](p, kPage); }
  };
  const std::unique_ptr<char[], Free> buffer(static_cast<char*>(::operator new[](kBlock, kPage)));
  for (std::size_t block = kFirstBlock;; block = kBlock) {
    const std::size_t n = read(buffer.get(), block);
    if (n == 0 || !consume({buffer.get(), n})) {
      return;
    }
  }
}
