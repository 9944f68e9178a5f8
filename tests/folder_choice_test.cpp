// Choosing the folder from the window: the links under the notice, entering a folder as starting
// there, the chooser, and a folder that goes away.
#include <gtest/gtest.h>

#include <filesystem>

#include "Unit1.h"
#include "camera/catalogue.h"
#include "camera/settings_text.h"
#include "fake_backend.h"
#include "ui/folder_choice.h"
#include "ui/notice.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderEntries;
using testing_support::ReadFile;
using testing_support::ScopedApplication;
using testing_support::ScopedWorkingFolder;
using testing_support::WriteFile;

const camera::Selection kSaved = {0, 0, 2, 2, 3, 1, 1, 1, 2};

camera::Selection Checked() {
  camera::Selection selection{};
  for (std::size_t s = 0; s < camera::kSettingCount; ++s) {
    const auto& options = camera::kSettings[s].options;
    for (std::size_t o = 0; o < options.size(); ++o) {
      if (dynamic_cast<TRadioButton*>(Form1->FindComponent(options[o].control))->Checked()) {
        selection[s] = o;
      }
    }
  }
  return selection;
}

class FolderChoiceTest : public ::testing::Test {
 protected:
  FolderChoiceTest() {
    scoped_.app().CreateForm(Form1);
    choice_.emplace(*Form1, *Form1->Label12);
    choice_->Start();
  }
  ~FolderChoiceTest() override {
    choice_.reset();
    Form1 = nullptr;
  }
  testing_support::FakeBackend& backend() { return scoped_.backend(); }
  std::vector<std::string> LinkTexts() {
    std::vector<std::string> texts;
    for (const auto& link : backend().links) {
      texts.push_back(link.text);
    }
    return texts;
  }
  // A folder beside the start folder, as a card's would be.
  std::string Card(const std::string& name) {
    const std::string path = fs::path(start_.path()).parent_path() / (start_name_ + name);
    fs::create_directories(path);
    made_.push_back(path);
    return path;
  }
  void TearDown() override {
    fs::current_path(start_.path());
    for (const auto& path : made_) {
      fs::remove_all(path);
    }
  }

  ScopedWorkingFolder start_;
  std::string start_name_ = fs::path(start_.path()).filename().string();
  ScopedApplication scoped_;
  std::optional<ui::FolderChoice> choice_;
  std::vector<std::string> made_;
};

TEST_F(FolderChoiceTest, StartsNamingTheFolderWithTheChooserUnderIt) {
  EXPECT_EQ(Form1->Label12->DisplayText(), "Writes into " + start_.path());
  ASSERT_FALSE(backend().links.empty());
  const platform::Link& chooser = backend().links.back();
  EXPECT_EQ(chooser.text, "Choose the camera\u2019s card\u2026");
  EXPECT_EQ(chooser.top, Form1->Label12->Top + Form1->Label12->Height);
  EXPECT_LE(chooser.left + chooser.width, Form1->Width);
  EXPECT_TRUE(backend().mountsChanged);
}

// Entering a folder is starting the program there: the notice, the files, and the choices saved
// there, or the stored layout's where none are, whatever was checked before.
TEST_F(FolderChoiceTest, EnteringAFolderIsStartingThere) {
  const std::string saved = Card("-saved"), empty = Card("-empty");
  WriteFile(saved + "/Save Config.txt", camera::SettingsText(kSaved));
  choice_->Enter(saved);
  EXPECT_EQ(fs::current_path(), saved);
  EXPECT_EQ(Form1->Label12->DisplayText(), "Writes into " + saved);
  EXPECT_EQ(Checked(), kSaved);
  choice_->Enter(empty);
  EXPECT_EQ(Checked(), camera::DefaultSelection());
  EXPECT_TRUE(backend().errors.empty());
  Form1->RadioButton16->SetChecked(true);
  Form1->Button2->Click();
  EXPECT_EQ(FolderEntries(empty),
            (std::vector<std::string>{"Save Config.txt", "settime.txt", "setting.txt"}));
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
  EXPECT_NE(ReadFile(empty + "/setting.txt"), camera::DefaultSettingsText());
}

// A saved file that breaks off gets the error box it gets at start, and what was read is kept.
TEST_F(FolderChoiceTest, ASavedFileThatBreaksOffIsReportedAsAtStart) {
  const std::string card = Card("-short");
  const std::string text = camera::SettingsText(kSaved);
  WriteFile(card + "/Save Config.txt", text.substr(0, text.find("\r\nAudioVol")));
  choice_->Enter(card);
  ASSERT_EQ(backend().errors.size(), 1u);
  EXPECT_EQ(backend().errors[0].text, "List index out of bounds (11)");
  EXPECT_EQ(fs::current_path(), card);
  camera::Selection expected = kSaved;
  expected[5] = expected[6] = expected[7] = 0;
  expected[8] = 1;
  EXPECT_EQ(Checked(), expected);
}

// A card gone between the offer and the click, or a folder the chooser gave that cannot be
// entered: the error box says so, and the folder, the notice and the choices stay.
TEST_F(FolderChoiceTest, AFolderThatCannotBeEnteredChangesNothing) {
  Form1->RadioButton16->SetChecked(true);
  const camera::Selection before = Checked();
  const std::string notice = Form1->Label12->Caption();
  backend().chooserAnswer = start_.path() + "/gone";
  Application->HandleEvent(backend().links.back().chosen);
  ASSERT_EQ(backend().errors.size(), 1u);
  EXPECT_EQ(backend().errors[0].text,
            "Cannot open folder " + start_.path() + "/gone: No such file or directory.");
  EXPECT_EQ(fs::current_path(), start_.path());
  EXPECT_EQ(Form1->Label12->Caption(), notice);
  EXPECT_EQ(Checked(), before);
  // Still the folder in use: the chooser opens there, and it is not gone.
  backend().chooserAnswer.reset();
  Application->HandleEvent(backend().links.back().chosen);
  EXPECT_EQ(backend().chooserAsked.back().second, start_.path());
  backend().mountsChanged();
  EXPECT_EQ(Form1->Label12->Caption(), notice);
}

TEST_F(FolderChoiceTest, TheChooserOpensHereAndCancelChangesNothing) {
  const std::string card = Card("-chosen");
  WriteFile(card + "/Save Config.txt", camera::SettingsText(kSaved));
  Form1->RadioButton16->SetChecked(true);
  const camera::Selection before = Checked();
  ASSERT_NE(before, camera::DefaultSelection());
  Application->HandleEvent(backend().links.back().chosen);
  ASSERT_EQ(backend().chooserAsked.size(), 1u);
  EXPECT_EQ(backend().chooserAsked[0].first, "Choose the camera\u2019s card");
  EXPECT_EQ(backend().chooserAsked[0].second, start_.path());
  EXPECT_EQ(fs::current_path(), start_.path());
  EXPECT_EQ(Checked(), before);

  backend().chooserAnswer = card;
  Application->HandleEvent(backend().links.back().chosen);
  EXPECT_EQ(fs::current_path(), card);
  EXPECT_EQ(Checked(), kSaved);
  EXPECT_EQ(backend().chooserAsked.back().second, start_.path());
  EXPECT_TRUE(backend().errors.empty());
}

// The folder in use taken away (its card pulled): the notice says so at the next change of the
// mounts, and a press reports the files as not written.
TEST_F(FolderChoiceTest, AFolderThatGoesAwayIsNamedSoAndWritesFail) {
  const std::string card = Card("-pulled");
  choice_->Enter(card);
  backend().mountsChanged();
  EXPECT_EQ(Form1->Label12->DisplayText(), "Writes into " + card);
  fs::remove(card);
  backend().mountsChanged();
  const std::string notice = Form1->Label12->DisplayText();
  EXPECT_EQ(notice.rfind("The folder is gone: /", 0), 0u) << notice;
  EXPECT_TRUE(notice.ends_with("-pulled")) << notice;
  EXPECT_EQ(LinkTexts().back(), "Choose the camera\u2019s card\u2026");
  Application->HandleEvent([] { Form1->Button2->Click(); });
  ASSERT_EQ(backend().errors.size(), 1u);
  EXPECT_NE(backend().errors[0].text.find("not written"), std::string::npos);
  EXPECT_FALSE(fs::exists(card));
  EXPECT_TRUE(FolderEntries(start_.path()).empty());
}

// A card pulled out whose mount folder stays, or comes back empty: the path names a folder
// still, but not the one in use, which is gone.
TEST_F(FolderChoiceTest, AFolderWhosePathStaysButNotItIsGone) {
  const std::string card = Card("-mount");
  choice_->Enter(card);
  fs::rename(card, card + "-away");  // in use still, elsewhere
  made_.push_back(card + "-away");
  fs::create_directory(card);  // the empty mount folder
  backend().mountsChanged();
  const std::string notice = Form1->Label12->DisplayText();
  EXPECT_EQ(notice.rfind("The folder is gone: /", 0), 0u) << notice;
  EXPECT_TRUE(notice.ends_with("-mount")) << notice;
}

// As many links as the row takes, in their order, the last one always; none overlaps another or
// runs past the window.
TEST(NoticeLinks, AsManyAsTheRowTakesAndTheLastAlways) {
  for (const int dpi : {96, 192}) {
    ScopedApplication scoped;
    scoped.backend().pixelsPerInch = dpi;
    scoped.app().CreateForm(Form1);
    std::vector<platform::Link> row;
    const auto links = [&](std::vector<std::string> texts) {
      std::vector<std::pair<std::string, std::function<void()>>> entries;
      for (auto& text : texts) {
        entries.emplace_back(std::move(text), nullptr);
      }
      std::vector<std::string> shown;
      int right = 0;
      row = ui::NoticeLinks(*Form1, *Form1->Label12, std::move(entries));
      for (const auto& link : row) {
        EXPECT_GT(link.left, right);
        right = link.left + link.width;
        EXPECT_EQ(link.height, Form1->Label12->Height);
        shown.push_back(link.text);
      }
      EXPECT_LT(right, Form1->Width);
      return shown;
    };
    const std::string card = "Use the card CAMERA 2026 (/media/someone/CAMERA 2026)";
    const std::string chooser = "Choose the camera\u2019s card\u2026";
    const std::string huge = "Use the card " + std::string(200, 'X') + " (/media/user/X)";
    const std::string shortCard = "Use the card CAM (E:\\)";
    EXPECT_EQ(links({shortCard, chooser}), (std::vector<std::string>{shortCard, chooser})) << dpi;
    EXPECT_EQ(row.front().left, Form1->Label12->Left) << "under the notice, where it fits";
    EXPECT_EQ(links({card, chooser}), (std::vector<std::string>{card, chooser})) << dpi;
    EXPECT_LT(row.front().left, Form1->Label12->Left) << "further left, where it must";
    EXPECT_GE(row.front().left, Form1->Label2->Left);
    EXPECT_EQ(links({card, card, card, chooser}), (std::vector<std::string>{card, chooser})) << dpi;
    EXPECT_EQ(links({huge, card, chooser}), (std::vector<std::string>{chooser})) << dpi;
    EXPECT_TRUE(links({}).empty());
    Form1 = nullptr;
  }
}

// Each link's width is its text's and the padding around it; between two links is the gap.
// A bare form of known width: the row is the client area less the frame and the margin.
TEST(NoticeLinks, TheGapBetweenTwoLinksCountsInTheirFit) {
  ScopedApplication scoped;
  TForm form(nullptr);
  form.Width = 401;
  TLabel notice(nullptr);
  notice.SetParent(&form);
  notice.Left = 10;
  notice.Top = 10;
  notice.Height = 13;
  notice.Font.Height = -10;  // five pixels a character
  // Room from 10 to 401 - 16 - 8 = 377: 367 pixels, 4 of them padding for each link.
  const int padding = 4, gap = 24, room = 367;
  const std::string chooser(10, 'C');
  const int chooserWidth = 10 * 5 + padding;
  const int exact = (room - chooserWidth - gap - padding) / 5;  // a card of these fits to the pixel
  ASSERT_EQ(exact * 5 + padding + gap + chooserWidth, room);
  const struct {
    std::vector<int> cards;  // their lengths in characters
    std::size_t shown;       // of them
  } cases[] = {
      {{exact}, 1},
      {{exact + 1}, 0},  // would fit without the gap
      {{exact - 30, 24}, 2},
      {{exact - 30, 25}, 1},  // the second would fit without its gap
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::function<void()>>> texts;
    for (const int length : c.cards) {
      texts.emplace_back(std::string(static_cast<std::size_t>(length), 'x'), nullptr);
    }
    texts.emplace_back(chooser, nullptr);
    const auto row = ui::NoticeLinks(form, notice, std::move(texts));
    ASSERT_EQ(row.size(), c.shown + 1) << c.cards.front();
    EXPECT_EQ(row.back().text, chooser);
    for (std::size_t i = 1; i < row.size(); ++i) {
      EXPECT_EQ(row[i].left, row[i - 1].left + row[i - 1].width + gap);
    }
    EXPECT_GE(row.front().left, notice.Left);
    EXPECT_LE(row.back().left + row.back().width, notice.Left + room) << c.cards.front();
  }
}

}  // namespace
