/*
 * Keeps the window's notice, its links and the process's working folder in step. Start and Enter
 * show the folder and rebuild the links; a link's click leads to Enter directly or through Choose,
 * and mount changes come back through MountsChanged. The folder in use and whether it is gone are
 * the state these share.
 */
#include "ui/folder_choice.h"

#include <utility>
#include <vector>

#include "platform/forms.h"
#include "ui/card_offer.h"
#include "ui/notice.h"

namespace ui {

namespace {
constexpr std::string_view kChooserTitle = platform::N_("Choose the camera\u2019s card");
}  // namespace

FolderChoice::FolderChoice(TForm& form, TLabel& notice)
    : form_(form), notice_(notice), folder_(platform::WorkingFolder()) {}

FolderChoice::~FolderChoice() {
  try {
    // The watcher's callback holds this object's address, so it is dropped before the object goes.
    Application->Backend().WatchMounts(nullptr);
  } catch (const Exception&) {
    // No back end: nothing watches.
  }
}

void FolderChoice::Start() {
  ShowFolderNotice(form_, notice_, platform::ShownText(folder_));
  Offer();
  Application->Backend().WatchMounts([this] { MountsChanged(); });
}

void FolderChoice::Offer() {
  const std::vector<platform::MountedCard> cards = platform::MountedCards();
  std::vector<std::pair<std::string, std::function<void()>>> texts;
  for (CardOffer& offer : CardOffers(cards, folder_, PathDelim)) {
    texts.emplace_back(std::move(offer.text),
                       [this, folder = std::move(offer.folder)] { Enter(folder); });
  }
  const bool onCard = !gone_ && texts.empty() && OnCard(cards, folder_, PathDelim);
  texts.emplace_back(platform::ShownText(platform::Tr(onCard ? kChooseAnotherCard : kChooseCard)),
                     [this] { Choose(); });
  Application->Backend().ShowLinks(NoticeLinks(form_, notice_, std::move(texts)));
}

void FolderChoice::Enter(const std::string& folder) {
  // Tried before any member changes, so a refusal leaves the old folder and notice standing.
  if (const auto reason = platform::EnterFolder(folder)) {
    throw Exception(
        platform::Format(platform::ShownText(platform::Tr("Cannot open folder %1$s: %2$s")),
                         {platform::ShownText(folder), *reason}));
  }
  folder_ = platform::WorkingFolder();
  gone_ = false;
  ShowFolderNotice(form_, notice_, platform::ShownText(folder_));
  Offer();
  // As at start: the stored layout's choices, then those saved here.
  for (const auto& component : form_.Components()) {
    // Cleared first so that a choice made for the previous folder does not survive where the
    // layout sets none.
    if (auto* radio = dynamic_cast<TRadioButton*>(component.get())) {
      radio->SetChecked(false);
    }
  }
  form_.ReapplyLayout([](std::string_view name) { return name == "Checked"; });
  form_.DoCreate();
}

void FolderChoice::Choose() {
  if (const auto folder = Application->Backend().ChooseFolder(
          platform::ShownText(platform::Tr(kChooserTitle)), folder_)) {
    Enter(*folder);
  }
}

void FolderChoice::MountsChanged() {
  // The notice changes once per loss; the flag holds until Enter succeeds, even if the card
  // returns. The links are rebuilt either way.
  if (!gone_ && !platform::StillInFolder(folder_)) {
    gone_ = true;
    ShowFolderNotice(form_, notice_, platform::ShownText(folder_), kFolderGone);
  }
  Offer();
}

}  // namespace ui
