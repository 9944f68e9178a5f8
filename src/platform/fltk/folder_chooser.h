// The desktop's own folder chooser, loaded only when asked for.
#pragma once

#include <optional>
#include <string>

namespace platform::fltk {

// Modal over the program's windows: the folder chosen, or nothing on Cancel. Throws Exception
// when no chooser can be shown.
std::optional<std::string> ChooseFolder(const std::string& title, const std::string& start);

}  // namespace platform::fltk
