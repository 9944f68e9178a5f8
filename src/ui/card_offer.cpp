#include "ui/card_offer.h"

#include <algorithm>

#include "camera/config_files.h"
#include "platform/translation.h"

namespace ui {

namespace {

bool Inside(std::string_view folder, std::string_view card, char delimiter) {
  if (folder == card) {
    return true;
  }
  const bool ends = !card.empty() && card.back() == delimiter;  // "E:\", "/"
  return folder.size() > card.size() && folder.substr(0, card.size()) == card &&
         (ends || folder[card.size()] == delimiter);
}

// A card a camera has written to, or this program before.
bool HoldsCameraFiles(const std::string& folder, char delimiter) {
  const std::string top =
      folder.empty() || folder.back() == delimiter ? folder : folder + delimiter;
  if (DirectoryExists(top + "DCIM")) {
    return true;
  }
  for (const std::string_view name :
       {camera::kSettingsFile, camera::kSavedSettingsFile, camera::kTimeFile}) {
    if (FileExists(top + std::string(name))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool OnCard(const std::vector<platform::MountedCard>& cards, std::string_view workingFolder,
            char delimiter) {
  return std::any_of(cards.begin(), cards.end(), [&](const platform::MountedCard& card) {
    return Inside(workingFolder, card.folder, delimiter);
  });
}

std::vector<CardOffer> CardOffers(const std::vector<platform::MountedCard>& cards,
                                  std::string_view workingFolder, char delimiter) {
  if (OnCard(cards, workingFolder, delimiter)) {
    return {};
  }
  std::vector<CardOffer> offers;
  // TRANSLATORS: %1$s is the card's name, %2$s its folder: "Use the card CAMERA (E:\)".
  const std::string use = platform::ShownText(platform::Tr("Use the card %1$s (%2$s)"));
  for (const platform::MountedCard& card : cards) {
    // Looking into a card may wait for it (a slow stick, a hung file system): a lone card has
    // nothing to be ordered before, and is not looked into.
    offers.push_back({platform::Format(use, {card.label, card.shown}), card.folder,
                      cards.size() > 1 && HoldsCameraFiles(card.folder, delimiter)});
  }
  std::stable_partition(offers.begin(), offers.end(),
                        [](const CardOffer& offer) { return offer.camera; });
  return offers;
}

}  // namespace ui
