// Start-up: the application object, the settings window, the message loop.
#pragma once

namespace ui {

// Runs the utility until its window closes. Errors that stop start-up are shown in the standard
// error box. Returns the process's exit code: 0, or 1 when the toolkit could not start at all.
int StartUp();

}  // namespace ui
