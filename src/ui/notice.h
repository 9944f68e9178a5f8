// The notice that names the folder the files are written into.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class TForm;
class TLabel;

namespace ui {

// "Writes into FOLDER", the folder shortened in its middle ("/media/user/.../CAMERA") when the
// notice would be wider than `width` pixels as `textWidth` measures it; never cut at its end.
// Components of the folder are kept whole where they can be. Returns the text to show, not a
// caption: ampersands are single.
std::string FolderNotice(std::string_view folder, char delimiter, int width,
                         const std::function<int(std::string_view)>& textWidth);

// Names `folder` in the label, within the form's client area at the screen's density and short
// of any control to its right on its line; leaves the laid-out text when the folder is unknown.
void ShowFolderNotice(TForm& form, TLabel& notice, std::string_view folder);

}  // namespace ui
