// The notice that names the folder the files are written into.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/translation.h"

class TForm;
class TLabel;

namespace ui {

// English, the keys of their translations: "%s" is the folder.
inline constexpr std::string_view kWritesInto = platform::N_("Writes into %s");
inline constexpr std::string_view kFolderGone = platform::N_("The folder is gone: %s");

// `pattern`, translated, with the folder in its place ("Writes into FOLDER"), the folder shortened
// in its middle
// ("/media/user/.../CAMERA") when the notice would be wider than `width` pixels as `textWidth`
// measures it; never cut at its end. Components of the folder are kept whole where they can be.
// Returns the text to show, not a caption: ampersands are single.
std::string FolderNotice(std::string_view folder, char delimiter, int width,
                         const std::function<int(std::string_view)>& textWidth,
                         std::string_view pattern = kWritesInto);

// Names `folder` in the label, within the form's client area at the screen's density and short
// of any control to its right on its line; leaves the laid-out text when the folder is unknown.
void ShowFolderNotice(TForm& form, TLabel& notice, std::string_view folder,
                      std::string_view pattern = kWritesInto);

// The notice's links, in a row on the line under it in its font, as links look: the first
// `texts` that fit the line with the last one, which is always there. The row starts under the
// notice, or further left, down to the window's content's left edge, when it would not fit.
// Each link runs its own.
std::vector<platform::Link> NoticeLinks(
    TForm& form, const TLabel& notice,
    std::vector<std::pair<std::string, std::function<void()>>> texts);

}  // namespace ui
