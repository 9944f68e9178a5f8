// What the notice offers beside it: the memory cards mounted now, to start on one with a click.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace ui {

struct CardOffer {
  std::string text;     // "Use the card CAMERA (/media/user/CAMERA)": a text, not a caption
  std::string folder;   // the card's top folder
  bool camera = false;  // known only where there is more than one card to order
};

// The cards to offer: the camera's (a card whose top folder holds a DCIM folder or one of the
// three files) first, the rest in the order the system lists them. None when the program runs on
// one of them already: `workingFolder` is a card's top folder or inside it.
// Whether `workingFolder` is a card's top folder or inside it.
bool OnCard(const std::vector<platform::MountedCard>& cards, std::string_view workingFolder,
            char delimiter);

std::vector<CardOffer> CardOffers(const std::vector<platform::MountedCard>& cards,
                                  std::string_view workingFolder, char delimiter);

}  // namespace ui
