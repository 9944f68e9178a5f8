// The system's folder chooser: the common item dialog, picking folders.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace platform::win32 {

// Modal over `owner`: the folder chosen, in UTF-8, or nothing on Cancel. The title is in the
// window's code page. Throws Exception when the dialog cannot be shown.
std::optional<std::string> ChooseFolder(HWND owner, const std::string& title,
                                        const std::string& start);

}  // namespace platform::win32
