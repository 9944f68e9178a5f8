// The words the program shows in its user's language: gettext catalogues with the English text as
// the key of every message, and the choice of the language by each system's rules.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A compiled gettext catalogue (a .mo file), read from its bytes in either byte order.
class Catalogue {
 public:
  // Nothing when the bytes are no catalogue, or one whose tables point outside it.
  static std::optional<Catalogue> Read(std::span<const unsigned char> bytes);
  // The translation of `english`; nothing where the catalogue has none, or an empty one.
  std::optional<std::string_view> Find(std::string_view english) const;
  std::size_t Size() const { return messages_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> messages_;  // sorted by the English
};

// The English text in the language in use: its translation where the catalogue has one, else the
// text itself.
std::string Tr(std::string_view english);
// Marks a text for the catalogues where it is translated later, by Tr on a variable.
constexpr std::string_view N_(std::string_view english) {
  return english;
}

// The language in use from now on, as catalogues are named ("de", "pt_BR"), and its catalogue.
void UseLanguage(std::string language, Catalogue catalogue);
// Back to English, the language without a catalogue.
void UseEnglish();
// "en" until another language is in use.
const std::string& LanguageInUse();
// The language in use as a BCP 47 tag ("pt-BR"), for what names a language that way.
std::string LanguageTag();

// Fills a (translated) pattern as printf's positional form does: "%s" takes the next argument,
// "%2$s" the second, "%%" is one percent sign. A reference to no argument stays as it is.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// The languages a user of a POSIX system asks for, in order, by gettext's rules: the locale of
// messages is LC_ALL, else LC_MESSAGES, else LANG; where it is C or POSIX (or unset) that is
// English alone, else LANGUAGE's list where it is set, else the locale itself.
std::vector<std::string> GettextLanguages(const std::function<const char*(const char*)>& getenv);

// Language tags as Windows and browsers list them ("de-AT", "zh-Hant-TW"), as catalogue names
// ("de_AT", "zh_TW"), in the same order.
std::vector<std::string> FromLanguageTags(const std::vector<std::string>& tags);

// Where the catalogue of a language is: its bytes, or nothing when there is none.
using CatalogueSource =
    std::function<std::optional<std::vector<unsigned char>>(const std::string&)>;

struct Choice {
  std::string language;  // empty for English
  std::optional<Catalogue> catalogue;
};

// The first of the `wanted` languages that has a catalogue and that `shown` says the screen can
// show; English when none has, or when English comes first. Each wanted name is a name, never a
// path: one that is no locale name is passed over. A name with a region or a modifier ("de_AT",
// "de_DE.UTF-8@euro") finds the language's own catalogue too ("de"); a language written in one
// region's way where no catalogue of its own exists finds that region's ("pt" finds "pt_BR",
// "zh_HK" finds "zh_TW").
Choice ChooseLanguage(const std::vector<std::string>& wanted, const CatalogueSource& source,
                      const std::function<bool(const std::string&)>& shown);

}  // namespace platform
