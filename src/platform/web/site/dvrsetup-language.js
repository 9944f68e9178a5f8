// The page's language, chosen before anything is drawn, as the program chooses its own from the
// same navigator.languages (platform::FromLanguageTags and ChooseLanguage): the first language
// the user lists that the page has a catalogue for, English where English comes first or none
// has. It sets the page's lang; for a language other than English it loads, before the body is
// read, the first window that the build drew in that language (locale/LANG.js), which
// dvrsetup-fit.js shows in place of the English one before the first paint. The build lists the
// catalogues in the script's data-languages.
'use strict';

window.dvrLanguage = (() => {
  const script = document.currentScript;
  const available = new Set((script?.dataset.languages || '').split(' ').filter(Boolean));
  const isAlpha = (c) => /^[A-Za-z]$/.test(c);
  const upper = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());
  const lower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

  // A tag as a catalogue name ("zh-Hant-TW" as "zh_TW@Hant"), byte for byte as the program
  // makes it of the tag's UTF-8.
  function nameOf(tag) {
    const parts = unescape(encodeURIComponent(tag)).split(/[-_]/);
    let name = parts[0];
    let writing = '';
    for (const part of parts.slice(1)) {
      if (part.length === 4 && !writing) {
        writing = part;
      } else if ((part.length === 2 && isAlpha(part[0])) || part.length === 3) {
        name += `_${part}`;
        break;
      } else {
        break;
      }
    }
    return writing ? `${name}@${upper(writing[0])}${lower(writing.slice(1))}` : name;
  }

  // The catalogues that would serve a name, in the order the program tries them; none for what
  // is no locale name; null for English.
  function candidates(name) {
    if (/^(C|POSIX)(\.|$)/.test(name)) {
      return null;
    }
    const m = /^([A-Za-z]{2,3})(?:_([A-Za-z0-9]{1,3}))?(?:\.[A-Za-z0-9_-]{1,32})?(?:@([A-Za-z0-9]{1,32}))?$/
      .exec(name);
    if (!m) {
      return [];
    }
    const [language, territory, modifier] = [lower(m[1]), m[2] ? upper(m[2]) : '', m[3] || ''];
    if (language === 'en') {
      return null;
    }
    const found = territory ? [`${language}_${territory}`, language] : [language];
    if (language === 'pt') {
      found.push('pt_BR');
    } else if (language === 'zh') {
      found.push(['TW', 'HK', 'MO'].includes(territory) || modifier === 'Hant' ? 'zh_TW' : 'zh_CN');
    }
    return found;
  }

  // The catalogue's name ("pt_BR"), or "en".
  function choose(tags) {
    for (const tag of tags) {
      const found = candidates(nameOf(String(tag)));
      if (found === null) {
        return 'en';
      }
      const first = found.find((name) => available.has(name));
      if (first) {
        return first;
      }
    }
    return 'en';
  }

  const name = choose(navigator.languages || [navigator.language || 'en']);
  const tag = name.replace('_', '-');
  const chosen = { name, tag, available: [...available], choose, first: null };
  if (name !== 'en' && script) {
    document.documentElement.lang = tag;
    document.documentElement.classList.add('translating');
    // Read before the body, which waits for it.
    document.write(`<script src="locale/${name}.js"></script>`);
  }
  return chosen;
})();

// Called by locale/LANG.js: how the first window differs in the language, the page's description
// in it, and its manifest.
window.dvrFirstWindow = (first) => {
  window.dvrLanguage.first = first;
  document.querySelector('meta[name=description]')?.setAttribute('content', first.description);
  document.querySelector('link[rel=manifest]')?.setAttribute('href',
    `locale/${window.dvrLanguage.name}.webmanifest`);
};
