// What the notice offers: the cards mounted now, the camera's first, none when running on one.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_backend.h"
#include "ui/card_offer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedWorkingFolder;
using testing_support::WriteFile;

// Cards as folders of a temporary one: a fresh one, one a camera wrote to (DCIM), one this
// program wrote to, and one with a DCIM that is a file, not a folder.
class CardOffers : public ::testing::Test {
 protected:
  CardOffers() {
    for (const char* name : {"EMPTY", "CAMERA", "OURS", "ODD"}) {
      fs::create_directories(Folder(name));
    }
    fs::create_directories(Folder("CAMERA") + "/DCIM/100MEDIA");
    WriteFile(Folder("OURS") + "/Save Config.txt", "saved");
    WriteFile(Folder("ODD") + "/DCIM", "no folder");
  }
  std::string Folder(const std::string& name) const { return folder_.path() + "/" + name; }
  platform::MountedCard Card(const std::string& name) const {
    return {name, Folder(name), Folder(name), false};
  }
  std::vector<std::string> Texts(const std::vector<ui::CardOffer>& offers) const {
    std::vector<std::string> texts;
    for (const auto& offer : offers) {
      texts.push_back(offer.text);
    }
    return texts;
  }

  ScopedWorkingFolder folder_;
};

TEST_F(CardOffers, TheCamerasCardsComeFirstByTheirNamesAndFolders) {
  const auto offers =
      ui::CardOffers({Card("EMPTY"), Card("ODD"), Card("OURS"), Card("CAMERA")}, "/home/user", '/');
  const std::vector<std::string> expected = {
      "Use the card OURS (" + Folder("OURS") + ")",
      "Use the card CAMERA (" + Folder("CAMERA") + ")",
      "Use the card EMPTY (" + Folder("EMPTY") + ")",
      "Use the card ODD (" + Folder("ODD") + ")",
  };
  EXPECT_EQ(Texts(offers), expected);
  EXPECT_EQ(offers[0].folder, Folder("OURS"));
}

// Started on a card, on its top folder or inside it, the program offers none; a folder whose name
// only begins like a card's is not on it.
TEST_F(CardOffers, NoneWhenRunningOnACard) {
  const struct {
    std::string working;
    std::size_t offered;
  } cases[] = {
      {Folder("CAMERA"), 0},
      {Folder("CAMERA") + "/DCIM", 0},
      {Folder("CAMERA") + "1", 2},
      {Folder(""), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.working);
    EXPECT_EQ(ui::CardOffers({Card("CAMERA"), Card("EMPTY")}, c.working, '/').size(), c.offered);
  }
  // A drive's top folder ends with its delimiter.
  const platform::MountedCard drive = {"CAMERA", "E:\\", "E:\\", false};
  EXPECT_TRUE(ui::CardOffers({drive}, "E:\\DCIM", '\\').empty());
  EXPECT_EQ(ui::CardOffers({drive}, "F:\\", '\\').size(), 1u);
}

}  // namespace
