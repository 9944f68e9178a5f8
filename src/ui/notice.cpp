#include "ui/notice.h"

#include <algorithm>
#include <vector>

#include "platform/forms.h"
#include "platform/strings.h"

namespace ui {

namespace {

constexpr std::string_view kEllipsis = "...";
// Design pixels at 96 dots per inch: what the window's frame takes of its outer width at most,
// both sides together, and the air the notice keeps from the client area's right edge.
constexpr int kFrameAllowance = 16;
constexpr int kRightMargin = 8;
// Around a link's text, for its focus frame, and between two links.
constexpr int kLinkPadding = 2;
constexpr int kLinkGap = 24;
// Links look as links do: blue and underlined, readable on the window's sky blue.
constexpr TColor kLinkColor = TColor::Rgb(0, 51, 153);

std::vector<std::string_view> Split(std::string_view text, char delimiter) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(delimiter, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// The first `head` and the last `tail` components, with an ellipsis for those between.
std::string Elided(const std::vector<std::string_view>& parts, std::size_t head, std::size_t tail,
                   char delimiter) {
  std::string text;
  for (std::size_t i = 0; i < head; ++i) {
    text.append(parts[i]).push_back(delimiter);
  }
  text.append(kEllipsis);
  for (std::size_t i = parts.size() - tail; i < parts.size(); ++i) {
    text.append(1, delimiter).append(parts[i]);
  }
  return text;
}

// Keeps `kept` characters, a third from the start and the rest from the end.
std::string ElidedCharacters(std::string_view text, const std::vector<std::size_t>& starts,
                             std::size_t kept) {
  const std::size_t count = starts.size() - 1;
  const std::size_t head = kept / 3;
  const std::size_t tail = kept - head;
  return std::string(text.substr(0, starts[head])) + std::string(kEllipsis) +
         std::string(text.substr(starts[count - tail]));
}

}  // namespace

std::string FolderNotice(std::string_view folder, char delimiter, int width,
                         const std::function<int(std::string_view)>& textWidth,
                         std::string_view pattern) {
  const std::string translated = platform::ShownText(platform::Tr(pattern));
  const auto notice = [&translated](const std::string& shown) {
    return platform::Format(translated, {shown});
  };
  const auto fits = [&](const std::string& shown) { return textWidth(notice(shown)) <= width; };
  const std::string whole(folder);
  if (fits(whole)) {
    return notice(whole);
  }
  // Whole components first: the last one and the first, then as many more as fit, the end
  // before the start.
  const auto parts = Split(folder, delimiter);
  std::size_t head = 1, tail = 1;
  if (parts.size() > 2 && fits(Elided(parts, head, tail, delimiter))) {
    for (bool grew = true; grew;) {
      grew = false;
      if (head + tail + 1 < parts.size() && fits(Elided(parts, head, tail + 1, delimiter))) {
        ++tail;
        grew = true;
      }
      if (head + tail + 1 < parts.size() && fits(Elided(parts, head + 1, tail, delimiter))) {
        ++head;
        grew = true;
      }
    }
    return notice(Elided(parts, head, tail, delimiter));
  }
  // Not even that: characters out of the middle, as many kept as fit.
  const auto starts = platform::CharacterStarts(folder);
  // The most characters kept that fit; all of them did not.
  std::size_t low = 0, high = starts.size() > 1 ? starts.size() - 2 : 0;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (fits(ElidedCharacters(folder, starts, mid))) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return notice(ElidedCharacters(folder, starts, low));
}

namespace {

// Where a line of text from `left` must end: at the client area's right edge, or short of a
// control in the way on that line (the logo), which would hide its end.
int RightOfLine(const TForm& form, const TControl& self, int left, int top, int height) {
  const int dpi = form.PixelsPerInch();
  const int margin = platform::ScaleDesignPixels(kRightMargin, dpi);
  int right = form.Width - platform::ScaleDesignPixels(kFrameAllowance, dpi) - margin;
  for (const TControl* other : form.Controls()) {
    const bool sameLine = other->Top < top + height && top < other->Top + other->Height;
    if (other != &self && sameLine && other->Left > left) {
      right = std::min(right, other->Left - margin);
    }
  }
  return right;
}

}  // namespace

void ShowFolderNotice(TForm& form, TLabel& notice, std::string_view folder,
                      std::string_view pattern) {
  if (folder.empty()) {
    return;
  }
  platform::Backend& backend = Application->Backend();
  const int width = RightOfLine(form, notice, notice.Left, notice.Top, notice.Height) - notice.Left;
  const std::string text = FolderNotice(
      folder, PathDelim, width,
      [&backend, &notice](std::string_view shown) { return backend.TextWidth(notice.Font, shown); },
      pattern);
  // A label takes "&" for an accelerator: "&&" shows one.
  std::string caption;
  for (const char c : text) {
    caption += c;
    if (c == '&') {
      caption += '&';
    }
  }
  notice.SetCaption(caption);
}

std::vector<platform::Link> NoticeLinks(
    TForm& form, const TLabel& notice,
    std::vector<std::pair<std::string, std::function<void()>>> texts) {
  std::vector<platform::Link> links;
  if (texts.empty()) {
    return links;
  }
  platform::Backend& backend = Application->Backend();
  const int dpi = form.PixelsPerInch();
  const int padding = platform::ScaleDesignPixels(kLinkPadding, dpi);
  const int gap = platform::ScaleDesignPixels(kLinkGap, dpi);
  const int top = notice.Top + notice.Height;
  // Under the notice where the links fit, else reaching as far left as the window's content.
  int leftmost = notice.Left;
  for (const TControl* control : form.Controls()) {
    leftmost = std::min(leftmost, control->Left);
  }
  const int right = RightOfLine(form, notice, leftmost, top, notice.Height);
  TFont font = notice.Font;
  font.Color = kLinkColor;
  font.Styles |= TFont::fsUnderline;
  std::vector<int> widths;
  for (const auto& entry : texts) {
    widths.push_back(backend.TextWidth(font, entry.first) + 2 * padding);
  }
  int total = widths.back();
  std::size_t shown = 0;  // besides the last
  while (shown + 1 < texts.size() && total + widths[shown] + gap <= right - leftmost) {
    total += widths[shown] + gap;
    ++shown;  // the rest are in the chooser
  }
  int left = std::max(leftmost, std::min(notice.Left, right - total));
  const auto place = [&](std::size_t i) {
    links.push_back({std::move(texts[i].first), left, top, widths[i], notice.Height, font,
                     std::move(texts[i].second)});
    left += widths[i] + gap;
  };
  for (std::size_t i = 0; i < shown; ++i) {
    place(i);
  }
  place(texts.size() - 1);
  return links;
}

}  // namespace ui
