// The page in its user's language: chosen from navigator.languages as the program chooses, drawn
// in it before the program has loaded and never in English first, only that language's files
// loaded, the same files written in every language, and every caption in its place.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { runInNewContext } from 'node:vm';
import puppeteer from 'puppeteer-core';
import {
  checkedOptions, clickRows, holdBack, kRunning, kSecondRowText, launch, layoutControls,
  openPage, pickerGivesPrivateFolder, privateFolder, putInPrivateFolder, running, serve, shots,
  site, tempFolder, top,
} from './harness.mjs';

const kFirefox = process.env.DVR_FIREFOX || '/usr/bin/firefox-esr';
const languages = readFileSync(path.join(top, 'po/LINGUAS'), 'utf8').split('\n')
  .filter((line) => !line.startsWith('#')).join(' ').split(/\s+/).filter(Boolean);
// The caption of the layout's control `name`, in English.
const caption = (name) => layoutControls().find((c) => c.name === name).caption;

// The catalogue of a language ("de", "pt_BR") as the page reads it: English to its translation.
function catalogue(name) {
  const script = path.join(top, 'src/platform/web/site/dvrsetup-window.js');
  const context = { window: {}, TextDecoder };
  runInNewContext(readFileSync(script, 'utf8'), context);
  if (name !== 'en') {
    context.window.dvrWindow.useCatalogue(readFileSync(path.join(site, 'locale', `${name}.mo`)));
  }
  return context.window.dvrWindow.tr;
}

// What each control of the layout shows in a language: its caption translated, a label's without
// its accelerator marks.
function expectedTexts(tr) {
  return layoutControls().filter((c) => c.caption !== undefined && c.type !== 'TForm1')
    .map((c) => ({ name: c.name, type: c.type,
      text: c.type === 'TLabel' ? tr(c.caption).replace(/&(.)/g, '$1') : tr(c.caption) }));
}

// The texts the window shows: each control's, the close box's name and the clock's description.
const shownTexts = (page) => page.evaluate(() => {
  const texts = {};
  for (const e of document.querySelectorAll('#desk .client .control')) {
    const id = e.id.replace(/-option$/, '');
    texts[id] = e.classList.contains('radio') ? e.lastElementChild.textContent : e.textContent;
  }
  return { lang: document.documentElement.lang, texts,
    close: document.querySelector('#desk .close').getAttribute('aria-label'),
    clock: document.querySelector('#desk .edit').getAttribute('aria-description'),
    offer: document.querySelector('#choose-folder')?.textContent };
});

function assertInLanguage(shown, name, what) {
  const tr = catalogue(name);
  assert.equal(shown.lang, name === 'en' ? 'en' : name.replace('_', '-'), `${what}: lang`);
  for (const { name: control, type, text } of expectedTexts(tr)) {
    if (type !== 'TGroupBox' && type !== 'TEdit') {
      assert.equal(shown.texts[control], text, `${what}: ${control}`);
    }
  }
  assert.equal(shown.close, tr('Close'), `${what}: the close box`);
  assert.equal(shown.clock, tr('The computer\u2019s date and time, each second'), `${what}: clock`);
  if (name !== 'en') {
    // The page's own texts are translated in every catalogue: no English copy of them is left.
    assert.notEqual(shown.close, 'Close', `${what}: the close box in English`);
  }
}

// Records, at each change of the page, whether the window is visible and in what language: the
// caption of its first button and the close box's name, as drawn.
const kWatchVisible = () => {
  window.visibleTexts = [];
  new MutationObserver(() => {
    const desk = document.getElementById('desk');
    const button = document.querySelector('#desk #Button1');
    if (desk && button && getComputedStyle(desk).visibility === 'visible') {
      const seen = `${button.textContent}|${document.querySelector('#desk .close')
        .getAttribute('aria-label')}`;
      if (window.visibleTexts.at(-1) !== seen) {
        window.visibleTexts.push(seen);
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true,
    attributeFilter: ['class'] });
};

test('the page reads catalogues in either byte order, a broken one as none, and fills patterns ' +
  'as the program does', () => {
  const folder = tempFolder('dvr-mo-');
  writeFileSync(path.join(folder, 'x.po'), 'msgid ""\nmsgstr "Content-Type: text/plain; ' +
    'charset=UTF-8\\n"\n\nmsgid "Close"\nmsgstr "Schlie\u00dfen"\n\n' +
    'msgid "Open %s again"\nmsgstr "%s erneut \u00f6ffnen"\n\nmsgid "Untranslated"\nmsgstr ""\n');
  const read = (bytes) => {
    const context = { window: {}, TextDecoder };
    runInNewContext(readFileSync(path.join(top, 'src/platform/web/site/dvrsetup-window.js'),
      'utf8'), context);
    context.window.dvrWindow.useCatalogue(bytes);
    return context.window.dvrWindow;
  };
  for (const order of ['little', 'big']) {
    const mo = path.join(folder, `${order}.mo`);
    execFileSync('msgfmt', [`--endianness=${order}`, '-o', mo, path.join(folder, 'x.po')]);
    const bytes = readFileSync(mo);
    const { tr, format } = read(bytes);
    assert.deepEqual([tr('Close'), format(tr('Open %s again'), 'CARD'), tr('Untranslated'),
      tr('Other')], ['Schlie\u00dfen', 'CARD erneut \u00f6ffnen', 'Untranslated', 'Other'], order);
    // Cut short, or pointing outside itself: English, as the program takes it.
    for (const broken of [bytes.subarray(0, bytes.length - 8), bytes.subarray(0, 12),
      Buffer.from('no catalogue at all')]) {
      assert.equal(read(new Uint8Array(broken)).tr('Close'), 'Close', `${order}: broken`);
    }
  }
  const { format } = read(null);
  for (const [pattern, args, filled] of [
    ['%s and %s', ['a', 'b'], 'a and b'],
    ['%2$s before %1$s', ['a', 'b'], 'b before a'],
    ['100%% of %s', ['it'], '100% of it'],
    ['%s, %3$s', ['a'], 'a, %3$s'],
    ['%d stays', ['a'], '%d stays'],
  ]) {
    assert.equal(format(pattern, ...args), filled, pattern);
  }
});

let server;
before(async () => {
  server = await serve();
});
after(() => server?.close());

test('the page chooses the language that its program chooses, for every list of languages',
  () => {
    const lists = [[], ['de-DE'], ['de-AT', 'fr'], ['xx', 'de'], ['en-US', 'de'], ['EN', 'ja'],
      ['pt'], ['pt-PT'], ['pt-BR'], ['zh'], ['zh-CN'], ['zh-HK'], ['zh-TW'], ['zh-Hant'],
      ['zh-Hans-SG'], ['zh-Hant-TW'], ['ja-JP'], ['ko-KR'], ['fr-CA'], ['es-419'], ['C', 'de'],
      ['../../tmp/x', 'it'], ['de/../../x', 'pl'], ['x-klingon', 'ru'], ['sr-Latn-RS', 'tr'],
      ['und', 'pl'], ['de-\u00fc'], ['de-\u20ac', 'es'], ['tlh', 'ko'], ['DE-de'], ['nb', 'ja']];
    // The program, built for node, as the build runs it: the language it shows, and the
    // catalogues it asked for that the page has.
    const program = path.join(path.dirname(site), 'prerender/dvrsetup_node.js');
    const output = execFileSync(process.execPath, ['--no-experimental-fetch', '--input-type=module',
      '-e', `
        import { readFileSync } from 'node:fs';
        import { createRequire } from 'node:module';
        const create = createRequire(import.meta.url)(${JSON.stringify(program)});
        const available = ${JSON.stringify(languages)};
        const results = [];
        for (const list of ${JSON.stringify(lists)}) {
          Object.defineProperty(globalThis, 'navigator', { value: { languages: list },
            configurable: true });
          const asked = [];
          const form = await new Promise((resolve, reject) => create({ dvr: {
            catalogue: async (name) => {
              if (!available.includes(name)) return null;
              asked.push(name);
              return readFileSync(${JSON.stringify(site)} + '/locale/' + name + '.mo');
            },
            fileExists: async () => false, folderName: () => '', showWindow: resolve,
            refresh() {}, focus() {}, setTimeout() {}, clearTimeout() {}, textWidth: () => 0,
            errorBox: async (t, text) => reject(new Error(text)), ended() {} },
            print() {}, printErr() {} }).catch(reject));
          results.push({ language: form.language, asked });
        }
        process.setMaxListeners(100);
        console.log(JSON.stringify(results));`], { encoding: 'utf8', cwd: top });
    const chosen = JSON.parse(output.trim().split('\n').at(-1));
    const script = readFileSync(path.join(top, 'src/platform/web/site/dvrsetup-language.js'), 'utf8');
    for (const [i, list] of lists.entries()) {
      const written = [];
      const documentStub = {
        currentScript: { dataset: { languages: languages.join(' ') } },
        documentElement: { classList: { add() {} } },
        write: (html) => written.push(html),
      };
      const context = { window: {}, navigator: { languages: list }, document: documentStub,
        unescape, encodeURIComponent };
      runInNewContext(script, context);
      const pageTag = context.window.dvrLanguage.name;
      assert.deepEqual(written, pageTag === 'en' ? [] :
        [`<script src="locale/${pageTag}.js"></script>`], `${JSON.stringify(list)}: loaded`);
      const { language, asked } = chosen[i];
      assert.equal(language, pageTag === 'en' ? 'en' : pageTag.replace('_', '-'),
        `${JSON.stringify(list)}: the program shows ${language}, the page chose ${pageTag}`);
      assert.deepEqual(asked, pageTag === 'en' ? [] : [pageTag],
        `${JSON.stringify(list)}: the catalogues the program asked for`);
    }
  });

describe('in Chromium', () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());

  for (const [locale, name] of [['de-DE', 'de'], ['ja-JP', 'ja'], ['en-US', 'en']]) {
    test(`${locale}: the window is drawn in it before the program loads, never in English first; ` +
      'the program keeps it; only its files are loaded; screen readers get its names', async () => {
      const context = await browser.newContext({ locale });
      await context.addInitScript(pickerGivesPrivateFolder('card'));
      await context.addInitScript(kWatchVisible);
      const page = await context.newPage();
      const loaded = [];
      page.on('request', (request) => {
        if (!request.serviceWorker()) {
          loaded.push(new URL(request.url()).pathname);
        }
      });
      const release = await holdBack(page, '**/dvrsetup.wasm');
      await page.goto(server.url, { waitUntil: 'domcontentloaded' });
      await page.locator('#desk > .scaler[inert] #Button2').waitFor();
      await page.waitForFunction(() => !document.documentElement.classList.contains('translating'));
      const first = await shownTexts(page);
      assertInLanguage(first, name, 'drawn before the program');
      await page.evaluate(() => {
        document.getElementById('Button2').drawnFirst = true;
      });
      release();
      await running(page);
      assert.equal(await page.evaluate(() => document.getElementById('Button2').drawnFirst), true,
        'the program took over the window drawn in its language');
      const running_ = await shownTexts(page);
      assertInLanguage(running_, name, 'the program');
      assert.deepEqual(running_.texts, first.texts, 'nothing changed once the program ran');
      const tr = catalogue(name);
      const seen = await page.evaluate(() => window.visibleTexts);
      assert.deepEqual(seen, [`${tr(caption('Button1'))}|${tr('Close')}`],
        'the only window ever visible is the one in its language');
      // The browser may fetch the language's manifest too, whenever it likes.
      const own = loaded.filter((p) => p.startsWith('/locale/') && !p.endsWith('.webmanifest'));
      assert.deepEqual(own.sort(), name === 'en' ? [] : [`/locale/${name}.js`, `/locale/${name}.mo`]);
      assert.equal(await page.getAttribute('link[rel=manifest]', 'href'),
        name === 'en' ? 'manifest.webmanifest' : `locale/${name}.webmanifest`);

      // The accessibility tree: each group named by its setting's caption, each option by its
      // own, in the language; the clock by its label.
      const texts = Object.fromEntries(expectedTexts(tr).map((c) => [c.name, c.text]));
      const labels = layoutControls().filter((c) => c.type === 'TLabel');
      const layout = readFileSync(path.join(top, 'src/ui/Form1.layout'), 'latin1');
      // Each label's control, from its own object in the layout.
      const focusOf = Object.fromEntries(layout.split(/\n\s*object /).map((block) =>
        /^(\w+): TLabel\n(?:(?!\s*end\n)[^\n]*\n)*?\s*FocusControl = (\w+)/.exec(block))
        .filter(Boolean).map((m) => [m[2], m[1]]));
      for (const c of layoutControls()) {
        if (c.type === 'TRadioButton') {
          const group = page.getByRole('radiogroup', { name: texts[focusOf[c.parent]], exact: true });
          assert.equal(await group.getByRole('radio', { name: texts[c.name], exact: true }).count(),
            1, `${c.name} "${texts[c.name]}" in "${texts[focusOf[c.parent]]}"`);
        } else if (c.type === 'TButton') {
          assert.equal(await page.getByRole('button', { name: texts[c.name], exact: true }).count(),
            1, texts[c.name]);
        }
      }
      assert.ok(labels.length > 0);
      const clock = page.getByRole('textbox', { name: texts[focusOf.Edit1], exact: true });
      assert.equal(await clock.getAttribute('aria-description'),
        tr('The computer\u2019s date and time, each second'));
      assert.equal(await page.getByRole('button', { name: tr('Close'), exact: true }).count(), 1);
      assert.deepEqual(page.errors ?? [], []);
      await context.close();
    });
  }

  test('after one visit in German the page opens in German with no network at all', async () => {
    const copy = await serve();
    const page = await openPage(browser, copy.url, { locale: 'de-DE' });
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller) {
        await new Promise((resolve) =>
          navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
      }
    });
    copy.close();
    await page.context().setOffline(true);
    await page.reload();
    await running(page);
    assertInLanguage(await shownTexts(page), 'de', 'offline');
    await page.context().close();
  });

  // The card's folder chosen, the program running on it.
  async function chooseCard(page) {
    await page.click('#choose-folder');
    await page.locator(`${kRunning} #Label12:visible`, { hasText: 'card' }).waitFor();
  }

  test('the same clicks write the same bytes in English, German and Japanese; a file written in ' +
    'one language restores in another', async () => {
    const written = {};
    let options = null;
    for (const locale of ['en-US', 'de-DE', 'ja-JP']) {
      const page = await openPage(browser, server.url, { locale });
      await chooseCard(page);
      for (const control of clickRows[1].slice(0, -1)) {
        await page.click(`#${control}`);
      }
      options = await checkedOptions(page);
      await page.click(`#${clickRows[1].at(-1)}`);
      await page.locator('#ended').waitFor({ state: 'visible' });
      const files = await privateFolder(page);
      assert.equal(files['setting.txt'], kSecondRowText, locale);
      assert.equal(files['Save Config.txt'], kSecondRowText, locale);
      assert.match(files['settime.txt'], /^\d{14}$/, locale);
      written[locale] = files['Save Config.txt'];
      await page.context().close();
    }
    for (const [from, to] of [['de-DE', 'ja-JP'], ['ja-JP', 'en-US'], ['en-US', 'de-DE']]) {
      const page = await openPage(browser, server.url, { locale: to });
      await putInPrivateFolder(page, { 'Save Config.txt': written[from] });
      await chooseCard(page);
      assert.deepEqual(await checkedOptions(page), options, `written in ${from}, read in ${to}`);
      await page.context().close();
    }
  });

  test('every language at both densities: each caption in its place, screenshots', async () => {
    const problems = [];
    for (const name of ['en', ...languages]) {
      for (const deviceScaleFactor of [1, 2]) {
        const page = await openPage(browser, server.url, {
          locale: name === 'en' ? 'en-US' : name.replace('_', '-'), deviceScaleFactor });
        await page.waitForFunction((field) => document.querySelector(field).value !== '',
          `${kRunning} #Edit1`, { timeout: 30000 });
        await page.evaluate(() => document.fonts.ready);
        assert.equal(await page.getAttribute('html', 'lang'),
          name === 'en' ? 'en' : name.replace('_', '-'));
        // A caption fits its button (less its border) or its option's box; a label ends before
        // the next control on its right and inside the window.
        problems.push(...(await page.evaluate(() => {
          const found = [];
          const range = document.createRange();
          const client = document.querySelector('.client').getBoundingClientRect();
          const boxes = [...document.querySelectorAll('.client > .control')]
            .map((e) => ({ e, r: e.getBoundingClientRect() })).filter(({ r }) => r.width > 0);
          for (const { e, r } of boxes) {
            const text = e.classList.contains('radio') ? e.lastElementChild : e;
            if (!e.matches('.button, .radio, .label')) {
              continue;
            }
            range.selectNodeContents(text);
            const t = range.getBoundingClientRect();
            let right = e.classList.contains('label') ? client.right : r.right -
              (e.classList.contains('button') ? 1 : 0);
            if (e.classList.contains('label')) {
              for (const other of boxes) {
                if (other.e !== e && other.r.left >= r.left + 1 && other.r.top < r.bottom &&
                    other.r.bottom > r.top) {
                  right = Math.min(right, other.r.left);
                }
              }
            }
            if (t.right > right + 0.5 || t.left < r.left - 0.5) {
              found.push(`${e.id}: "${text.textContent}" ends at ${t.right.toFixed(1)}, ` +
                `its room at ${right.toFixed(1)}`);
            }
            // Nor does it reach down into the control under it (a label's group).
            for (const other of boxes) {
              if (other.e !== e && other.r.top >= r.top + 1 && other.r.left < t.right &&
                  other.r.right > t.left && t.bottom > other.r.top + 0.5) {
                found.push(`${e.id}: "${text.textContent}" reaches ${t.bottom.toFixed(1)}, ` +
                  `${other.e.id} starts at ${other.r.top.toFixed(1)}`);
              }
            }
          }
          for (const group of document.querySelectorAll('.client .group')) {
            const g = group.getBoundingClientRect();
            for (const option of group.querySelectorAll('.radio')) {
              range.selectNodeContents(option.lastElementChild);
              if (range.getBoundingClientRect().right > g.right + 0.5) {
                found.push(`${option.id} goes past its group`);
              }
            }
          }
          return found;
        })).map((p) => `${name} at ${deviceScaleFactor}x: ${p}`));
        await page.screenshot({ path: path.join(shots, `web-${name}-${deviceScaleFactor}x.png`) });
        await page.context().close();
      }
    }
    assert.deepEqual(problems, []);
  });
});

// The browser's list of languages as the user sets it: an unknown one first, then German; or
// Japanese. Each browser as a user starts it, with its own setting for the list.
describe('the browsers\' own language settings', () => {
  async function check(browser, what, list, name) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(kWatchVisible);
    const loaded = [];
    page.on('request', (request) => {
      loaded.push(new URL(request.url()).pathname);
    });
    await page.goto(server.url);
    await page.waitForSelector(`${kRunning} #Button2`, { timeout: 30000 });
    const shown = await page.evaluate(() => ({
      languages: [...navigator.languages], lang: document.documentElement.lang,
      button: document.getElementById('Button1').textContent,
      close: document.querySelector('#desk .close').getAttribute('aria-label'),
      seen: window.visibleTexts,
    }));
    what = `${what}, ${list}`;
    assert.equal(shown.languages[0], list.split(',')[0].trim(), `${what}: the browser's list`);
    const tr = catalogue(name);
    const expected = [tr(caption('Button1')), tr('Close')];
    assert.deepEqual([shown.lang, shown.button, shown.close], [name, ...expected], what);
    assert.deepEqual(shown.seen, [expected.join('|')], `${what}: never another window visible`);
    assert.deepEqual(loaded.filter((p) => p.startsWith('/locale/') && !p.endsWith('.webmanifest'))
      .sort(), [`/locale/${name}.js`, `/locale/${name}.mo`], `${what}: only its own files`);
    // The English manifest may have been asked for before the page chose: no other language's.
    assert.deepEqual(loaded.filter((p) => p.startsWith('/locale/') && p.endsWith('.webmanifest') &&
      p !== `/locale/${name}.webmanifest`), [], `${what}: no other language's manifest`);
    await page.close();
  }

  const kLists = [['xx-YY,de-AT,en', 'de'], ['ja', 'ja']];
  test('Chromium with --accept-lang', async () => {
    for (const [list, name] of kLists) {
      const browser = await puppeteer.launch({ executablePath: process.env.DVR_CHROMIUM ||
        '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-gpu', `--accept-lang=${list}`] });
      try {
        await check(browser, 'Chromium', list, name);
      } finally {
        await browser.close();
      }
    }
  });

  test('Firefox with intl.accept_languages', { skip: !existsSync(kFirefox) && `no ${kFirefox}` },
    async () => {
      for (const [list, name] of kLists) {
        const browser = await puppeteer.launch({ browser: 'firefox', executablePath: kFirefox,
          headless: true, extraPrefsFirefox: { 'intl.accept_languages': list } });
        try {
          await check(browser, 'Firefox', list, name);
        } finally {
          await browser.close();
        }
      }
    });
});
