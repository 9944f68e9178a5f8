#include "platform/strings.h"

#include "platform/sysutils.h"

namespace platform {

void LineSplitter::EndLine() {
  lines_.push_back(std::move(line_));
  line_.clear();
  lineOpen_ = false;
}

bool LineSplitter::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (ended_ || Full()) {
      return false;
    }
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') {
        continue;
      }
    }
    if (c == '\0') {
      ended_ = true;
    } else if (c == '\r') {
      EndLine();
      afterCr_ = true;
    } else if (c == '\n') {
      EndLine();
    } else {
      lineOpen_ = true;
      if (line_.size() < limits_.lineLength) {
        line_ += c;
      }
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
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return lines_[static_cast<std::size_t>(index)];
}
