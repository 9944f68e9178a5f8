#include "platform/fltk/folder_chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fltk/portal.h"
#include "platform/sysutils.h"
#include "platform/translation.h"

namespace platform::fltk {

namespace {

// Keeps the program's windows drawn but deaf while a chooser of another process is open.
class InputHeld {
 public:
  explicit InputHeld(Fl_Window* window) : window_(window) {
    if (window_ != nullptr) {
      window_->deactivate();
    }
  }
  ~InputHeld() {
    if (window_ != nullptr) {
      window_->activate();
    }
  }
  InputHeld(const InputHeld&) = delete;
  InputHeld& operator=(const InputHeld&) = delete;

 private:
  Fl_Window* window_;
};

}  // namespace

std::optional<std::string> ChooseFolder(const std::string& title, const std::string& start) {
  Fl_Window* parent = Fl::first_window();
  // The desktop's own chooser through its portal, where a session bus runs and a portal answers.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    InputHeld held(parent);
    char window[32] = "";
    if (parent != nullptr && parent->shown()) {
      std::snprintf(window, sizeof window, "x11:%lx", static_cast<unsigned long>(fl_xid(parent)));
    }
    const PortalAnswer answer = AskPortal(address, title, start, window);
    if (answer.available) {
      return answer.folder;
    }
  }
  // GTK's chooser where the desktop has GTK (FLTK loads it on the first call), else FLTK's own.
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  chooser.title(title.c_str());
  chooser.directory(start.c_str());
  switch (chooser.show()) {
    case 0:
      return std::string(chooser.filename());
    case 1:
      return std::nullopt;
    default:
      throw Exception(
          Format(Tr("Cannot show the folder chooser: %s"),
                 {chooser.errmsg() != nullptr ? chooser.errmsg() : Tr("no reason given")}));
  }
}

}  // namespace platform::fltk
