#include "platform/fltk/folder_chooser.h"

#include <FL/Fl_Native_File_Chooser.H>

#include "platform/sysutils.h"

namespace platform::fltk {

std::optional<std::string> ChooseFolder(const std::string& title, const std::string& start) {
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
      throw Exception(std::string("Cannot show the folder chooser: ") +
                      (chooser.errmsg() != nullptr ? chooser.errmsg() : "no reason given"));
  }
}

}  // namespace platform::fltk
