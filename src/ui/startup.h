// Start-up: the application object, the settings window, the message loop.
#pragma once

namespace ui {

// Runs the utility until its window closes. Errors that stop start-up are shown in the standard
// error box. Always returns 0, the process's exit code.
int StartUp();

}  // namespace ui
