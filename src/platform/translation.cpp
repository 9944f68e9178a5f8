/*
 * Finds the language to show and translates the program's English texts into it. GettextLanguages
 * or FromLanguageTags produces locale names in order of preference, ChooseLanguage tries them
 * against a source of catalogue bytes that Catalogue::Read parses, and UseLanguage stores a
 * language and its catalogue in the state that Tr, LanguageInUse and LanguageTag read. The English
 * text is itself the key, so a text without a translation comes back as it is. Format fills in
 * arguments after translation, which lets a translation change their order.
 */
#include "platform/translation.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// Opens a .mo file. Stored in the other byte order it reads as 0xde120495, which is how
// Catalogue::Read learns to swap.
constexpr std::uint32_t kMagic = 0x950412de;

// Offsets and lengths come from the file itself, so each read is checked against `bytes` and gives
// nothing when it would pass the end.
struct Reader {
  std::span<const unsigned char> bytes;
  bool swapped = false;

  std::optional<std::uint32_t> Word(std::size_t at) const {
    // `at` is compared first because the subtraction would wrap round for an `at` past the end.
    if (at > bytes.size() || bytes.size() - at < 4) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      // Building the value from single bytes needs no alignment and ignores the processor's own
      // byte order. Swapped, the bytes 00 00 00 05 give 5, since i = 0 takes the last one.
      const std::uint32_t byte = bytes[at + static_cast<std::size_t>(swapped ? 3 - i : i)];
      value |= byte << (8 * i);
    }
    return value;
  }

  // The string that entry `index` of the table at `table` describes: its length and offset, and a
  // NUL after it.
  std::optional<std::string_view> Entry(std::uint32_t table, std::uint32_t index) const {
    // An entry is two words, 8 bytes. Widening before the multiplication keeps a large index from
    // wrapping at 32 bits where size_t is wider.
    const std::size_t at = std::size_t{table} + std::size_t{index} * 8;
    const auto length = Word(at);
    const auto offset = Word(at + 4);
    // The length must stay below the bytes left, so that the NUL fits too: in 100 bytes, a string
    // at offset 90 has at most 9 bytes and its NUL at 99. Only then is that byte read.
    if (!length || !offset || *offset > bytes.size() || bytes.size() - *offset <= *length ||
        bytes[std::size_t{*offset} + *length] != 0) {
      return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + *offset, *length);
  }
};

// The defaults are English with no messages, so Tr works before any language has been chosen.
struct InUse {
  std::string language = "en";
  Catalogue catalogue;
};

// Built at the first call, so it is ready even for a caller that runs during static
// initialisation.
InUse& Current() {
  static InUse current;
  return current;
}

// ASCII only, whatever the C locale; std::isalnum follows that locale and must not be given a
// negative char.
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A locale name split as gettext splits one: language[_territory][.codeset][@modifier]. Nothing
// for what is no locale name: a path, an empty part, a character no name has.
struct LocaleName {
  std::string language, territory, modifier;
};

// "de_at.UTF-8@euro" gives "de", "AT" and "euro": the codeset is checked, then dropped.
// CatalogueBytes makes a folder name of a language, so the limits on characters here also keep
// slashes and dots out of that path.
std::optional<LocaleName> ParseLocale(std::string_view name) {
  LocaleName parsed;
  std::size_t i = 0;
  // Takes the run of allowed characters at `i` and leaves `i` behind it; an empty run or one
  // longer than `most` is a failure.
  const auto part = [&](const auto& allowed, std::size_t most) -> std::optional<std::string> {
    const std::size_t start = i;
    while (i < name.size() && allowed(name[i])) {
      ++i;
    }
    if (i == start || i - start > most) {
      return std::nullopt;
    }
    return std::string(name.substr(start, i - start));
  };
  const auto language = part(IsAlpha, 3);
  if (!language || language->size() < 2) {
    return std::nullopt;
  }
  parsed.language = *language;
  std::transform(parsed.language.begin(), parsed.language.end(), parsed.language.begin(), Lower);
  if (i < name.size() && name[i] == '_') {
    ++i;
    const auto territory = part(IsAlnum, 3);
    if (!territory) {
      return std::nullopt;
    }
    parsed.territory = *territory;
    std::transform(parsed.territory.begin(), parsed.territory.end(), parsed.territory.begin(),
                   Upper);
  }
  if (i < name.size() && name[i] == '.') {
    ++i;
    if (!part([](char c) { return IsAlnum(c) || c == '-' || c == '_'; }, 32)) {
      return std::nullopt;
    }
  }
  if (i < name.size() && name[i] == '@') {
    ++i;
    const auto modifier = part(IsAlnum, 32);
    if (!modifier) {
      return std::nullopt;
    }
    parsed.modifier = *modifier;
  }
  if (i != name.size()) {
    return std::nullopt;
  }
  return parsed;
}

// A language that has catalogues for one way of writing it only: the region whose catalogue
// serves where the name has no region, or one that writes it as another does.
std::string RegionalCatalogue(const LocaleName& name) {
  if (name.language == "pt") {
    return "pt_BR";
  }
  if (name.language == "zh") {
    // The territory is already in upper case, but the modifier is compared as written, so it must
    // be spelled "Hant", as FromLanguageTags does.
    const bool traditional = name.territory == "TW" || name.territory == "HK" ||
                             name.territory == "MO" || name.modifier == "Hant";
    return traditional ? "zh_TW" : "zh_CN";
  }
  return {};
}

// "C" and "POSIX" are tested by hand because ParseLocale rejects them: one letter is too short for
// a language, five too long.
bool IsEnglish(std::string_view name) {
  if (name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("POSIX.")) {
    return true;
  }
  const auto parsed = ParseLocale(name);
  return parsed && parsed->language == "en";
}

}  // namespace

// One damaged entry rejects the whole catalogue, so a caller never gets part of one.
std::optional<Catalogue> Catalogue::Read(std::span<const unsigned char> bytes) {
  Reader reader{bytes};
  const auto magic = reader.Word(0);
  if (!magic) {
    return std::nullopt;
  }
  if (*magic != kMagic) {
    reader.swapped = true;
    if (reader.Word(0) != kMagic) {
      return std::nullopt;
    }
  }
  // After the magic come the revision, the number of strings and the offsets of the two tables. A
  // string takes 8 bytes in each table, so a count above a sixteenth of the file is refused before
  // the loop: 1600 bytes allow 100 strings.
  const auto revision = reader.Word(4);
  const auto count = reader.Word(8);
  const auto originals = reader.Word(12);
  const auto translations = reader.Word(16);
  // Major revisions 0 and 1 share the tables read here.
  if (!revision || (*revision >> 16) > 1 || !count || !originals || !translations ||
      *count > bytes.size() / 16) {
    return std::nullopt;
  }
  Catalogue catalogue;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto english = reader.Entry(*originals, i);
    const auto translated = reader.Entry(*translations, i);
    if (!english || !translated) {
      return std::nullopt;
    }
    // The header (the empty key) and plural forms (a key with a NUL in it) are not looked up.
    if (!english->empty() && english->find('\0') == std::string_view::npos &&
        !translated->empty()) {
      catalogue.messages_.emplace_back(*english, *translated);
    }
  }
  // Find searches by halves and needs this order; the file's own order is not relied on.
  std::sort(catalogue.messages_.begin(), catalogue.messages_.end());
  return catalogue;
}

// The view points into this catalogue and lasts only as long as its messages; Tr copies it for
// that reason.
std::optional<std::string_view> Catalogue::Find(std::string_view english) const {
  const auto found = std::lower_bound(messages_.begin(), messages_.end(), english,
                                      [](const std::pair<std::string, std::string>& m,
                                         std::string_view key) { return m.first < key; });
  // lower_bound stops at the first key not below `english`, which may be a different one.
  if (found == messages_.end() || found->first != english) {
    return std::nullopt;
  }
  return found->second;
}

std::string Tr(std::string_view english) {
  const auto translated = Current().catalogue.Find(english);
  return std::string(translated ? *translated : english);
}

void UseLanguage(std::string language, Catalogue catalogue) {
  Current() = {std::move(language), std::move(catalogue)};
}

void UseEnglish() {
  Current() = {};
}

// The reference is to the shared state, so after a later UseLanguage it reads the new language.
const std::string& LanguageInUse() {
  return Current().language;
}

std::string LanguageTag() {
  std::string tag = LanguageInUse();
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

// "%s" takes the next argument, "%2$s" the second without moving that count, and "%%" is a percent
// sign: "%2$s: %s" with "a" and "b" gives "b: a". Inserted arguments are not scanned again, so a
// "%" in a file name stays.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      text += pattern[i];
      continue;
    }
    if (pattern[i + 1] == '%') {
      text += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1, index = next;
    if (pattern[j] >= '1' && pattern[j] <= '9' && j + 2 < pattern.size() && pattern[j + 1] == '$' &&
        pattern[j + 2] == 's') {
      index = static_cast<std::size_t>(pattern[j] - '1');
      // Leaves `j` on the "s", where both kinds of placeholder end.
      j += 2;
    } else if (pattern[j] == 's') {
      ++next;
    } else {
      text += '%';
      continue;
    }
    if (index < arguments.size()) {
      text += arguments.begin()[index];
    } else {
      // A placeholder without an argument stays in the text as written.
      text += pattern.substr(i, j + 1 - i);
    }
    i = j;
  }
  return text;
}

// An unset variable counts as an empty one. LANGUAGE replaces the locale rather than preceding it,
// and its empty parts are skipped: "de::fr" gives "de" and "fr".
std::vector<std::string> GettextLanguages(const std::function<const char*(const char*)>& getenv) {
  const auto value = [&getenv](const char* name) -> std::string_view {
    const char* v = getenv(name);
    return v != nullptr ? v : "";
  };
  std::string_view locale = value("LC_ALL");
  if (locale.empty()) {
    locale = value("LC_MESSAGES");
  }
  if (locale.empty()) {
    locale = value("LANG");
  }
  // gettext reads LANGUAGE only where a locale other than plain C is set.
  if (locale.empty() || locale == "C" || locale == "POSIX") {
    return {"C"};
  }
  std::vector<std::string> languages;
  const std::string_view list = value("LANGUAGE");
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) {
      languages.emplace_back(list.substr(start, end - start));
    }
    start = end + 1;
  }
  if (languages.empty()) {
    languages.emplace_back(locale);
  }
  return languages;
}

// "zh-hant-tw-x" becomes "zh_tw@Hant": the script moves to the end, where ParseLocale expects a
// modifier, and whatever follows the region is dropped.
std::vector<std::string> FromLanguageTags(const std::vector<std::string>& tags) {
  std::vector<std::string> names;
  for (const std::string& tag : tags) {
    // language[-script][-region][-...]: the script only tells Chinese's two ways of writing.
    std::vector<std::string> parts;
    // `<=` yields one part even for an empty tag, so parts[0] exists.
    for (std::size_t start = 0; start <= tag.size();) {
      const std::size_t end = std::min(tag.find_first_of("-_", start), tag.size());
      parts.push_back(tag.substr(start, end - start));
      start = end + 1;
    }
    std::string name = parts[0];
    std::string script;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].size() == 4 && script.empty()) {
        script = parts[i];
      } else if ((parts[i].size() == 2 && IsAlpha(parts[i][0])) || parts[i].size() == 3) {
        name += "_" + parts[i];
        break;
      } else {
        break;
      }
    }
    if (!script.empty()) {
      script[0] = Upper(script[0]);
      std::transform(script.begin() + 1, script.end(), script.begin() + 1, Lower);
      name += "@" + script;
    }
    names.push_back(std::move(name));
  }
  return names;
}

Choice ChooseLanguage(const std::vector<std::string>& wanted, const CatalogueSource& source,
                      const std::function<bool(const std::string&)>& shown) {
  // The first name that works wins, and an English one ends the search: with "en" before "de",
  // German is not tried.
  for (const std::string& name : wanted) {
    if (IsEnglish(name)) {
      return {};
    }
    const auto parsed = ParseLocale(name);
    if (!parsed) {
      continue;
    }
    std::vector<std::string> candidates;
    const std::string withRegion = parsed->language + "_" + parsed->territory;
    if (!parsed->territory.empty()) {
      candidates.push_back(withRegion);
    }
    // From the closest to the most general: "pt_PT" tries pt_PT, pt, then pt_BR.
    candidates.push_back(parsed->language);
    if (const std::string regional = RegionalCatalogue(*parsed); !regional.empty()) {
      candidates.push_back(regional);
    }
    for (const std::string& candidate : candidates) {
      if (auto bytes = source(candidate)) {
        auto catalogue = Catalogue::Read(*bytes);
        // `shown` is asked only about a catalogue that could be read.
        if (catalogue && shown(candidate)) {
          return {candidate, std::move(catalogue)};
        }
        break;  // this language cannot be shown, or its catalogue is broken: the next one
      }
    }
  }
  return {};
}

}  // namespace platform
