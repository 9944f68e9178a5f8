/*
 * Builds compiled gettext catalogues in memory and checks how they are read, used and chosen.
 * MoFile makes the bytes, which go to Catalogue::Read either directly or through the source
 * callback that ChooseLanguage asks for a language by name, so no catalogue has to be on disk.
 * UseLanguage sets state that later Tr and ErrorBoxText calls depend on, so the tests that call it
 * go back to English before they end. The language tests cover the steps before that: environment
 * variables or language tags become an ordered list of wanted names, and the list is matched
 * against the catalogues there are.
 */
#include "platform/translation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

#include "platform/forms.h"

namespace {

using platform::Catalogue;

// A compiled catalogue as msgfmt writes one: the header, then the messages sorted by key, in the
// byte order asked for.
std::vector<unsigned char> MoFile(std::vector<std::pair<std::string, std::string>> messages,
                                  bool bigEndian = false) {
  // The header is the message with the empty key, which sorts before every other key.
  messages.insert(messages.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
  std::vector<unsigned char> out;
  const auto word = [&out, bigEndian](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<unsigned char>(value >> shift));
    }
  };
  const auto n = static_cast<std::uint32_t>(messages.size());
  // The file header is seven 4-byte words, so the key table starts at 28; each table takes 8 bytes
  // a message. With the header and one message, n is 2: keys at 28, translations at 44, strings
  // from 60.
  const std::uint32_t originals = 28, translations = originals + 8 * n;
  std::uint32_t strings = translations + 8 * n;
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // A hash table of size 0 at offset 0: the file has none.
  word(0);
  word(0);
  std::string pool;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys, values;
  // A length leaves out the closing NUL, but the offset steps over it: after the empty key at 60,
  // "Exit" has length 4 and offset 61, and the next string starts at 66.
  for (const auto& [key, value] : messages) {
    keys.emplace_back(static_cast<std::uint32_t>(key.size()), strings);
    strings += static_cast<std::uint32_t>(key.size() + 1);
    pool += key + '\0';
  }
  for (const auto& [key, value] : messages) {
    values.emplace_back(static_cast<std::uint32_t>(value.size()), strings);
    strings += static_cast<std::uint32_t>(value.size() + 1);
    pool += value + '\0';
  }
  // The tables must come out in this order, with the pool last, to match the offsets already
  // computed.
  for (const auto& table : {keys, values}) {
    for (const auto& [length, offset] : table) {
      word(length);
      word(offset);
    }
  }
  out.insert(out.end(), pool.begin(), pool.end());
  return out;
}

TEST(TranslationCatalogue, FindsWhatItTranslatesInEitherByteOrder) {
  // Only the byte order of the magic number tells the reader which of the two it was given.
  for (const bool bigEndian : {false, true}) {
    const auto catalogue = Catalogue::Read(MoFile(
        {{"Exit", "Beenden"}, {"High", "Hoch"}, {"Low", ""}, {"one\0many", "eins"}}, bigEndian));
    ASSERT_TRUE(catalogue) << bigEndian;
    EXPECT_EQ(catalogue->Find("Exit"), "Beenden");
    EXPECT_EQ(catalogue->Find("High"), "Hoch");
    EXPECT_FALSE(catalogue->Find("Low")) << "an empty translation is none";
    EXPECT_FALSE(catalogue->Find("")) << "the header is no message";
    EXPECT_FALSE(catalogue->Find("Middle"));
  }
}

TEST(TranslationCatalogue, RefusesWhatIsNoCatalogue) {
  const auto good = MoFile({{"Exit", "Beenden"}});
  // Nothing at all, three of the magic number's four bytes, and a file cut short by its last NUL.
  std::vector<std::vector<unsigned char>> broken = {
      {}, {0xde, 0x12, 0x04}, std::vector<unsigned char>(good.begin(), good.end() - 1)};
  auto badMagic = good;
  badMagic[0] = 0;
  broken.push_back(badMagic);
  auto farOffset = good;
  // The offset's low byte goes from 61 to 255, while the file has 115 bytes.
  farOffset[28 + 8 + 4] = 0xff;  // the second key's offset, past the end
  broken.push_back(farOffset);
  auto hugeCount = good;
  // The top byte of the count: 0x7f000002 messages, whose table size of 8 bytes each no longer
  // fits in 32 bits.
  hugeCount[11] = 0x7f;
  broken.push_back(hugeCount);
  auto noNul = good;
  // The last translation keeps its length but loses its closing NUL.
  noNul[noNul.size() - 1] = 'x';
  broken.push_back(noNul);
  auto newRevision = good;
  // The upper half of the revision word is the major revision, here 2.
  newRevision[6] = 2;
  broken.push_back(newRevision);
  for (std::size_t i = 0; i < broken.size(); ++i) {
    EXPECT_FALSE(Catalogue::Read(broken[i])) << i;
  }
}

TEST(Translation, TrAndFormat) {
  platform::UseLanguage(
      "de",
      *Catalogue::Read(MoFile({{"Writes into %s", "Schreibt in %s"},
                               {"Use the card %1$s (%2$s)", "Karte %2$s (%1$s) verwenden"}})));
  EXPECT_EQ(platform::LanguageInUse(), "de");
  EXPECT_EQ(platform::Tr("Writes into %s"), "Schreibt in %s");
  EXPECT_EQ(platform::Tr("Exit"), "Exit") << "a message the catalogue lacks stays English";
  EXPECT_EQ(platform::Format(platform::Tr("Use the card %1$s (%2$s)"), {"CAM", "/media/CAM"}),
            "Karte /media/CAM (CAM) verwenden");
  platform::UseLanguage("pt_BR", Catalogue());
  EXPECT_EQ(platform::LanguageTag(), "pt-BR");
  platform::UseEnglish();
  EXPECT_EQ(platform::LanguageInUse(), "en");
  EXPECT_EQ(platform::Tr("Writes into %s"), "Writes into %s");

  // A placeholder without an argument stays as written, as does a percent sign that starts no
  // known one. Inserted text is not scanned again, so an argument of "%1$s" comes out unchanged.
  const struct {
    const char* pattern;
    std::initializer_list<std::string_view> arguments;
    const char* text;
  } cases[] = {
      {"%s and %s", {"a", "b"}, "a and b"},
      {"%2$s, %1$s", {"a", "b"}, "b, a"},
      {"100%% %s", {"sure"}, "100% sure"},
      {"%s %s", {"one"}, "one %s"},
      {"%3$s", {"a"}, "%3$s"},
      {"50% off %d", {"x"}, "50% off %d"},
      {"ends in %", {}, "ends in %"},
      {"%s", {"%1$s"}, "%1$s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Format(c.pattern, c.arguments), c.text) << c.pattern;
  }
}

// The error box's full stop is the language's, and none follows one already there.
TEST(Translation, TheErrorBoxEndsWithTheLanguagesFullStop) {
  platform::UseLanguage("ja", *Catalogue::Read(MoFile({{".", "\u3002"}})));
  const std::pair<std::string, std::string> cases[] = {
      {"\u30d5\u30a1\u30a4\u30eb", "\u30d5\u30a1\u30a4\u30eb\u3002"},
      {"\u5b8c\u4e86\u3002", "\u5b8c\u4e86\u3002"},
      {"Save Config.txt", "Save Config.txt\u3002"},
      {"(9)", "(9)"},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(platform::ErrorBoxText(message), shown) << message;
  }
  platform::UseEnglish();
}

TEST(Languages, GettextsRules) {
  // LC_ALL goes before LC_MESSAGES, and that before LANG. A LANGUAGE list replaces the result, its
  // empty entries dropped, unless the locale is C or POSIX; C.UTF-8 does not block it.
  const struct {
    std::map<std::string, std::string> env;
    std::vector<std::string> wanted;
  } cases[] = {
      {{}, {"C"}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.UTF-8"}},
       {"ja_JP.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "xx:ja::de"}}, {"xx", "ja", "de"}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {"de"}},
      {{{"LANG", "C"}, {"LANGUAGE", "de"}}, {"C"}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}}, {"C"}},
      {{{"LANG", "de_AT.UTF-8"}, {"LANGUAGE", ""}}, {"de_AT.UTF-8"}},
  };
  for (const auto& c : cases) {
    // The lookup reads the case's map, so the real environment has no say; an unset variable is
    // null, while an empty one is "".
    const auto wanted = platform::GettextLanguages([&c](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(wanted, c.wanted) << testing::PrintToString(c.env);
  }
}

TEST(Languages, TagsAsWindowsAndBrowsersListThem) {
  // A script moves behind the region as a modifier: "zh-Hant-TW" becomes "zh_TW@Hant".
  EXPECT_EQ(platform::FromLanguageTags({"de-AT", "ja", "zh-Hant-TW", "zh-Hans", "pt-BR", "es-419",
                                        "en-US", "sr-Latn-RS", "x-klingon"}),
            (std::vector<std::string>{"de_AT", "ja", "zh_TW@Hant", "zh@Hans", "pt_BR", "es_419",
                                      "en_US", "sr_RS@Latn", "x"}));
}

TEST(Languages, TheFirstThatHasACatalogueAndCanBeShown) {
  const std::set<std::string> shipped = {"de", "fr", "ja", "pt_BR", "zh_CN", "zh_TW"};
  const auto source =
      [&shipped](const std::string& name) -> std::optional<std::vector<unsigned char>> {
    if (shipped.count(name) == 0) {
      return std::nullopt;
    }
    // Each catalogue translates "Exit" to its own name, which shows below which one was loaded.
    return MoFile({{"Exit", name}});
  };
  // Encoding and modifier are ignored, and a region without a catalogue falls back: "fr_CA" to
  // "fr", "pt_PT" to "pt_BR". C, POSIX or English ends the search even if "de" follows. Names that
  // hold a path or are malformed are passed over.
  const struct {
    std::vector<std::string> wanted;
    std::set<std::string> unshown;
    const char* chosen;  // "" for English
  } cases[] = {
      {{"de"}, {}, "de"},
      {{"xx", "nl_NL.UTF-8", "fr_CA.UTF-8"}, {}, "fr"},
      {{"de_AT.UTF-8@euro"}, {}, "de"},
      {{"C"}, {}, ""},
      {{"POSIX", "de"}, {}, ""},
      {{"C.UTF-8"}, {}, ""},
      {{"en_GB.UTF-8", "de"}, {}, ""},
      {{"nl"}, {}, ""},
      {{}, {}, ""},
      {{"pt_PT"}, {}, "pt_BR"},
      {{"pt"}, {}, "pt_BR"},
      {{"zh"}, {}, "zh_CN"},
      {{"zh_HK.UTF-8"}, {}, "zh_TW"},
      {{"zh@Hant"}, {}, "zh_TW"},
      {{"zh_SG"}, {}, "zh_CN"},
      {{"ja_JP.UTF-8", "de"}, {"ja"}, "de"},
      {{"ja_JP.UTF-8"}, {"ja"}, ""},
      {{"../../tmp/x", "de"}, {}, "de"},
      {{"de/../../ja", "/tmp/de", "de_DE/x", "..", "d", "de_"}, {}, ""},
  };
  for (const auto& c : cases) {
    auto choice = platform::ChooseLanguage(
        c.wanted, source, [&c](const std::string& name) { return c.unshown.count(name) == 0; });
    EXPECT_EQ(choice.language, c.chosen) << testing::PrintToString(c.wanted);
    if (*c.chosen != '\0') {
      ASSERT_TRUE(choice.catalogue);
      EXPECT_EQ(choice.catalogue->Find("Exit"), c.chosen) << "the catalogue of what was chosen";
    } else {
      EXPECT_FALSE(choice.catalogue);
    }
  }
}

TEST(Languages, ABrokenCatalogueIsPassedOver) {
  const auto source = [](const std::string& name) -> std::optional<std::vector<unsigned char>> {
    if (name == "de") {
      // Found, but too short to be read, so the search must go on to "fr".
      return std::vector<unsigned char>{1, 2, 3};
    }
    if (name == "fr") {
      return MoFile({{"Exit", "Quitter"}});
    }
    return std::nullopt;
  };
  EXPECT_EQ(platform::ChooseLanguage({"de", "fr"}, source, [](const std::string&) { return true; })
                .language,
            "fr");
}

}  // namespace
