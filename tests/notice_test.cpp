// The notice that names the folder the files go to: shortening, odd bytes, the window's width.
#include <gtest/gtest.h>

#include "Unit1.h"
#include "fake_backend.h"
#include "platform/strings.h"
#include "ui/notice.h"

namespace {

using testing_support::ScopedApplication;

TEST(PrintableUtf8, KeepsTextAndMarksEachByteThatIsNone) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"/media/user/CAMERA", "/media/user/CAMERA"},
      {"/home/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x93\xB7",
       "/home/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x93\xB7"},
      {"/mnt/caf\xE9", "/mnt/caf?"},           // Latin-1, not UTF-8
      {"/mnt/\xFF\xFE", "/mnt/??"},            // never a lead byte
      {"/mnt/\xC3", "/mnt/?"},                 // cut short at the end
      {"/mnt/\xE6\x97x", "/mnt/??x"},          // cut short before the next
      {"/mnt/\xC0\xAF", "/mnt/??"},            // overlong "/"
      {"/mnt/\xED\xA0\x80", "/mnt/???"},       // a surrogate
      {"/mnt/\xF4\x90\x80\x80", "/mnt/????"},  // above U+10FFFF
      {"/mnt/a\nb\tc\x7F", "/mnt/a?b?c?"},     // control characters break the line
      {"/mnt/\xC2\x85", "/mnt/?"},             // a C1 control character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::PrintableUtf8(c.bytes), c.shown) << c.bytes;
  }
}

// Each character 10 pixels wide.
int TenEach(std::string_view text) {
  return static_cast<int>(text.size()) * 10;
}

TEST(FolderNotice, ShortensInTheMiddleKeepingWholeComponentsAndTheEnd) {
  const std::string folder = "/media/user/very-long-volume-name/DCIM/CAMERA";
  EXPECT_EQ(ui::FolderNotice(folder, '/', 1000, TenEach), "Writes into " + folder);
  const struct {
    int width;
    std::string shown;
  } cases[] = {
      {550, "Writes into /media/user/.../DCIM/CAMERA"},  // the end grows first, then the start
      {340, "Writes into /media/.../DCIM/CAMERA"},
      {330, "Writes into /.../DCIM/CAMERA"},
      {230, "Writes into /.../CAMERA"},
      // Not even the last component with the root: characters from the middle, the end kept.
      {220, "Writes into /m...AMERA"},
  };
  for (const auto& c : cases) {
    const std::string shown = ui::FolderNotice(folder, '/', c.width, TenEach);
    EXPECT_EQ(shown, c.shown) << c.width;
    EXPECT_LE(TenEach(shown), c.width);
  }
  EXPECT_EQ(ui::FolderNotice("E:\\DCIM\\100MEDIA\\CLIPS", '\\', 260, TenEach),
            "Writes into E:\\...\\CLIPS");
}

TEST(FolderNotice, NeverSplitsACharacter) {
  std::string folder = "/";
  for (int i = 0; i < 40; ++i) {
    folder += "\xE6\x97\xA5";  // one name of 40 three-byte characters
  }
  for (int width = 170; width < 400; width += 7) {
    const std::string shown = ui::FolderNotice(folder, '/', width, [](std::string_view text) {
      int characters = 0;
      for (const char c : text) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }
      return characters * 10;
    });
    EXPECT_EQ(platform::PrintableUtf8(shown), shown) << width;
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE6\x97\xA5");
  }
}

class Notice : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    scoped_.backend().pixelsPerInch = GetParam();
    scoped_.app().CreateForm(Form1);
  }
  void TearDown() override { Form1 = nullptr; }
  // The label's right edge, as wide as the back end measures its text.
  int RightEdge() {
    return Form1->Label12->Left +
           scoped_.backend().TextWidth(Form1->Label12->Font, Form1->Label12->DisplayText());
  }
  ScopedApplication scoped_;
};

TEST_P(Notice, NamesAShortFolderWhole) {
  ui::ShowFolderNotice(*Form1, *Form1->Label12, "/media/user/CAMERA");
  EXPECT_EQ(Form1->Label12->DisplayText(), "Writes into /media/user/CAMERA");
}

TEST_P(Notice, ALongFolderStaysWithinTheWindow) {
  std::string folder = "/media/user";
  for (int i = 0; i < 30; ++i) {
    folder += "/folder" + std::to_string(i);
  }
  folder += "/CAMERA";
  ui::ShowFolderNotice(*Form1, *Form1->Label12, folder);
  const std::string shown = Form1->Label12->DisplayText();
  EXPECT_EQ(shown.rfind("Writes into /media/", 0), 0u) << shown;
  EXPECT_NE(shown.find("/.../"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 7), "/CAMERA") << shown;
  // Within the client area (the outer width less the frame), and short of the logo, which
  // would hide the end: but not cut much shorter than that.
  const int clientWidth = Form1->Width - 16 * GetParam() / 96;
  EXPECT_LE(Form1->Image1->Left, clientWidth);
  EXPECT_LE(RightEdge(), Form1->Image1->Left) << shown;
  EXPECT_GT(RightEdge(), Form1->Image1->Left - 20 * std::abs(Form1->Label12->Font.Height)) << shown;
}

TEST_P(Notice, AmpersandsShowAsTheyAreAndAnUnknownFolderKeepsTheLayoutsText) {
  const std::string laidOut = Form1->Label12->Caption();
  ui::ShowFolderNotice(*Form1, *Form1->Label12, "");
  EXPECT_EQ(Form1->Label12->Caption(), laidOut);
  ui::ShowFolderNotice(*Form1, *Form1->Label12, "/media/Tom & Jerry/&CAM");
  EXPECT_EQ(Form1->Label12->DisplayText(), "Writes into /media/Tom & Jerry/&CAM");
}

INSTANTIATE_TEST_SUITE_P(Densities, Notice, ::testing::Values(96, 192));

}  // namespace
