// Choosing the folder the files go to from the window: a card mounted now, with one click, or
// any folder through the system's chooser. Choosing one is starting the program in it.
#pragma once

#include <string>
#include <string_view>

#include "platform/translation.h"

class TForm;
class TLabel;

namespace ui {

// English, the keys of their translations.
inline constexpr std::string_view kChooseCard = platform::N_("Choose the camera\u2019s card\u2026");
inline constexpr std::string_view kChooseAnotherCard = platform::N_("Choose another card\u2026");

class FolderChoice {
 public:
  // The folder is the working folder; `notice` names it.
  FolderChoice(TForm& form, TLabel& notice);
  FolderChoice(const FolderChoice&) = delete;
  FolderChoice& operator=(const FolderChoice&) = delete;
  ~FolderChoice();

  // Names the working folder, offers the cards and the chooser, and follows the mounts.
  void Start();
  // Starts again in `folder`: the working folder, the notice, the offers, and the choices saved
  // there, with the same error boxes as at start (or the stored layout's, when none are saved).
  // Throws Exception when the folder cannot be entered; nothing changes then.
  void Enter(const std::string& folder);
  // The system's folder chooser; Cancel changes nothing.
  void Choose();
  // A card came or went: the offers follow, and the notice says when the folder in use is gone.
  void MountsChanged();

 private:
  void Offer();
  TForm& form_;
  TLabel& notice_;
  std::string folder_;  // as the system spells it
  bool gone_ = false;
};

}  // namespace ui
