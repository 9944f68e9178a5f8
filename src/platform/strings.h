// String lists: a text file as lines.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The bytes as UTF-8 text that draws on one line: each byte of a sequence that is not UTF-8,
// and each control character, becomes "?".
std::string PrintableUtf8(std::string_view bytes);

// Where each UTF-8 character of `text` starts (continuation bytes start none), then its end.
std::vector<std::size_t> CharacterStarts(std::string_view text);

// A caption as it reads: "&&" is one ampersand, and the "&" that marks an accelerator is no part
// of it.
std::string WithoutAccelerators(std::string_view caption);

// Splits single-byte text into lines as it arrives: CR LF, a lone CR and a lone LF each end a
// line; a NUL byte ends the text; a last line without a line end is still a line; nothing is
// decoded. Can keep only the first lines, and only the first bytes of each.
class LineSplitter {
 public:
  struct Limits {
    std::size_t lines = std::numeric_limits<std::size_t>::max();
    std::size_t lineLength = std::numeric_limits<std::size_t>::max();
  };
  explicit LineSplitter(Limits limits) : limits_(limits) {}

  // False once nothing more can change the lines kept: the text ended, or enough lines are in.
  bool Feed(std::string_view bytes);
  // The end of the input; returns the lines.
  std::vector<std::string> Finish();

 private:
  void EndLine();
  bool Full() const { return lines_.size() >= limits_.lines; }

  Limits limits_;
  std::vector<std::string> lines_;
  std::string line_;
  bool lineOpen_ = false;  // bytes since the last line end
  bool afterCr_ = false;   // an LF right now belongs to the CR before it
  bool ended_ = false;
};

}  // namespace platform

class TStringList {
 public:
  // Reads the file's lines, keeping at most limits.lines lines of at most limits.lineLength
  // bytes each; the file is open only meanwhile. Throws EFOpenError when it cannot be opened.
  void LoadFromFile(const std::string& name, platform::LineSplitter::Limits limits = {});
  void SetText(std::string_view text, platform::LineSplitter::Limits limits = {});

  std::size_t Count() const { return lines_.size(); }
  // Throws EStringListError for an index outside 0 to Count() - 1.
  const std::string& Strings(int index) const;

 private:
  std::vector<std::string> lines_;
};
