// The desktop portal's folder chooser, asked over the session bus from FLTK's loop: the chooser
// runs in the desktop's own process.
#pragma once

#include <optional>
#include <string>

namespace platform::fltk {

struct PortalAnswer {
  bool available = false;  // false: no portal here, another chooser is asked
  std::optional<std::string> folder;
};

// Returns once the user has answered, with the program's windows drawn meanwhile. `parent` names
// the window the chooser is modal over, as the portal names windows ("x11:XID"), or is empty.
PortalAnswer AskPortal(const std::string& address, const std::string& title,
                       const std::string& start, const std::string& parent);

}  // namespace platform::fltk
