// The page as a web app: offline from its service worker, updated whole, in a browser without
// the folder API, and for everyone (the accessibility tree, axe-core).
import assert from 'node:assert/strict';
import { cpSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  checkedOptions, chooseCard, clickRows, errorBoxText, holdWrites, kDefaultText, kSecondRowText,
  layoutControls, launch, openPage, privateFolder, putInPrivateFolder, running, serve, sh, shots,
  site, tempFolder, top, waitForEnd,
} from './harness.mjs';

const require = createRequire(import.meta.url);

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

// A copy of the site, served on its own, that a test may change or take away.
async function serveCopy() {
  const folder = tempFolder('dvr-site-');
  cpSync(site, folder, { recursive: true, filter: (from) => !from.includes('bench-static') });
  const server = await serve(folder);
  return { folder, ...server };
}

// A new build of the copy: another page script and program's worker, and the service worker that
// lists them.
function newBuild(copy) {
  for (const name of ['dvrsetup-page.js', 'dvrsetup-worker.js']) {
    const script = path.join(copy.folder, name);
    writeFileSync(script, `${readFileSync(script, 'utf8')}\nself.dvrBuild = 'new';\n`);
  }
  const index = path.join(copy.folder, 'index.html');
  writeFileSync(index, readFileSync(index, 'utf8').replace('<title>', '<meta name="build" content="new">\n<title>'));
  sh('cmake', `-DSITE=${copy.folder}`,
    `-DTEMPLATE=${path.join(top, 'src/platform/web/site/sw.js.in')}`,
    '-P', path.join(top, 'cmake/web_site.cmake'));
}

// The window's builds: the page's and its program worker's.
const builds = async (page) => [await page.evaluate(() => window.dvrBuild),
  ...await Promise.all(page.workers().map((w) => w.evaluate(() => self.dvrBuild)))];

async function waitForWorker(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) =>
        navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    }
  });
}

describe('offline and installable', () => {
  test('loaded once, the page opens, restores and writes with no network at all', async () => {
    const copy = await serveCopy();
    const page = await openPage(browser, copy.url);
    await waitForWorker(page);
    await putInPrivateFolder(page, { 'Save Config.txt': kDefaultText.replace('AWB:0', 'AWB:3') });
    copy.close();
    await page.context().setOffline(true);
    await page.reload();
    await running(page);
    await chooseCard(page);
    assert.ok((await checkedOptions(page)).includes('RadioButton16'), 'restored');
    await page.click('#Button2');
    await waitForEnd(page);
    assert.equal((await privateFolder(page))['setting.txt'], kDefaultText.replace('AWB:0', 'AWB:3'));
    await page.context().close();
  });

  test('a new version is offered once stored, and runs whole after reloading, never mid-write',
    async () => {
      const copy = await serveCopy();
      const page = await openPage(browser, copy.url);
      await waitForWorker(page);
      newBuild(copy);
      await page.reload();
      await page.locator('#update').waitFor({ timeout: 30000 });
      // Until the user loads it, the old version runs, whole.
      await running(page);
      assert.deepEqual(await builds(page), [undefined, undefined]);
      assert.equal(await page.locator('meta[name=build]').count(), 0);
      // Pressed while a write waits for the card, it does nothing: the write ends as it began.
      await chooseCard(page);
      const writes = await holdWrites(page);
      await page.click('#RadioButton16');
      await page.click('#Button2');
      await writes.first();
      await page.evaluate(() => {
        window.stillHere = true;
      });
      await page.click('#update button');
      await page.waitForTimeout(1000);  // a reload, had it been asked for, would be on its way
      await writes.releaseAll();
      assert.match(await waitForEnd(page), /were written into card/);
      assert.ok(await page.evaluate(() => window.stillHere), 'the page was not reloaded');
      assert.ok(await page.evaluate(async () =>
        (await navigator.serviceWorker.getRegistration()).waiting), 'the new version still waits');
      assert.equal((await privateFolder(page))['setting.txt'],
        kDefaultText.replace('AWB:0', 'AWB:3'));
      // Once the program has ended, it loads.
      await Promise.all([page.waitForEvent('load'), page.click('#update button')]);
      await running(page);
      assert.deepEqual(await builds(page), ['new', 'new']);
      assert.equal(await page.locator('meta[name=build]').count(), 1);
      assert.equal(await page.locator('#update').count(), 0);
      copy.close();
      await page.context().close();
    });

  test('a version whose files are not those its worker lists is not installed; the page is ' +
    'answered from its own version\'s store alone', async () => {
    const copy = await serveCopy();
    const context = await browser.newContext();
    const page = await context.newPage();
    // Another app on the same origin keeps a file of the same name in a store of its own.
    await page.goto(`${copy.url}icon-32.png`);
    await page.evaluate(async () => (await caches.open('another-app')).put('dvrsetup-page.js',
      new Response("self.dvrBuild = 'another app';",
        { headers: { 'content-type': 'text/javascript' } })));
    await page.goto(copy.url);
    await running(page);
    await waitForWorker(page);
    await page.reload();
    await running(page);
    assert.deepEqual(await builds(page), [undefined, undefined]);
    // A new build whose host serves another page script than the one its worker lists.
    newBuild(copy);
    const script = path.join(copy.folder, 'dvrsetup-page.js');
    writeFileSync(script, `${readFileSync(script, 'utf8')}\n// changed after the build\n`);
    const fate = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update();
      const worker = registration.installing || registration.waiting;
      if (!worker || worker.state !== 'installing') {
        return worker ? worker.state : 'none';
      }
      return new Promise((resolve) => worker.addEventListener('statechange', () => {
        if (worker.state !== 'installing') {
          resolve(worker.state);
        }
      }));
    });
    assert.equal(fate, 'redundant');
    const stores = await page.evaluate(async () => (await caches.keys()).sort());
    assert.equal(stores.length, 2, stores.join(', '));
    assert.equal(stores[0], 'another-app');
    await page.reload();
    await running(page);
    assert.deepEqual(await builds(page), [undefined, undefined]);
    assert.equal(await page.locator('#update').count(), 0);
    copy.close();
    await context.close();
  });

  test('the manifest names the app, its icons and its colours', async () => {
    const manifest = JSON.parse(readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.ok(manifest.name && manifest.short_name && manifest.theme_color);
    const sizes = manifest.icons.map((i) => `${i.sizes} ${i.purpose}`);
    assert.deepEqual(sizes.sort(), ['192x192 any', '512x512 any', '512x512 maskable']);
    for (const icon of manifest.icons) {
      const png = readFileSync(path.join(site, icon.src));
      const [w, h] = [png.readUInt32BE(16), png.readUInt32BE(20)];
      assert.equal(`${w}x${h}`, icon.sizes, icon.src);
    }
  });
});

describe('without the folder API', () => {
  const noFolders = `delete Window.prototype.showDirectoryPicker; delete window.showDirectoryPicker;`;
  async function openWithoutFolders(serverUrl) {
    const context = await browser.newContext({ acceptDownloads: true });
    await context.addInitScript(noFolders);
    const page = await context.newPage();
    await page.goto(serverUrl);
    await running(page);
    return page;
  }

  test('the three files are downloaded with their names and bytes; a saved file restores',
    async () => {
      const server = await serve();
      const page = await openWithoutFolders(server.url);
      assert.equal(await page.locator('#Label12').innerText(), 'The files are downloaded');
      const downloads = [];
      page.on('download', (download) => downloads.push(download));
      for (const control of clickRows[1]) {
        await page.click(`#${control}`);
      }
      const said = await waitForEnd(page);
      assert.match(said, /were downloaded at/);
      assert.match(said, /top folder of the camera’s memory card/);
      const folder = tempFolder('dvr-downloads-');
      const names = [];
      for (const download of downloads) {
        names.push(download.suggestedFilename());
        await download.saveAs(path.join(folder, download.suggestedFilename()));
      }
      assert.deepEqual(names, ['setting.txt', 'Save Config.txt', 'settime.txt']);
      assert.equal(readFileSync(path.join(folder, 'setting.txt'), 'latin1'), kSecondRowText);
      assert.equal(readFileSync(path.join(folder, 'Save Config.txt'), 'latin1'), kSecondRowText);
      assert.match(readFileSync(path.join(folder, 'settime.txt'), 'latin1'), /^\d{14}$/);

      // Opened with the file chooser, the downloaded copy restores the choices.
      await page.click('#start-again');
      await running(page);
      await page.setInputFiles('#open-saved', path.join(folder, 'Save Config.txt'));
      await page.locator('#Label12', { hasText: 'Restored from “Save Config.txt”' }).waitFor();
      const checked = await checkedOptions(page);
      for (const option of ['RadioButton15', 'RadioButton22', 'RadioButton6']) {
        assert.ok(checked.includes(option), option);
      }
      // ... with the desktop's errors.
      writeFileSync(path.join(folder, 'short.txt'), kSecondRowText.split('\r\n').slice(0, 10).join('\r\n'));
      await page.setInputFiles('#open-saved', path.join(folder, 'short.txt'));
      assert.equal(await errorBoxText(page), 'List index out of bounds (11)');
      await page.keyboard.press('Enter');
      // Nothing is offered that the browser cannot do.
      assert.equal(await page.getByText(/card…/).count(), 0);
      await page.context().close();
      server.close();
    });

  test('a saved file of many megabytes that starts with the settings restores from its start',
    async () => {
      const server = await serve();
      const page = await openWithoutFolders(server.url);
      await page.evaluate(() => {
        const read = Blob.prototype.arrayBuffer;
        window.bytesRead = 0;
        Blob.prototype.arrayBuffer = async function () {
          const bytes = await read.call(this);
          window.bytesRead += bytes.byteLength;
          return bytes;
        };
      });
      const folder = tempFolder();
      const file = path.join(folder, 'Save Config.txt');
      writeFileSync(file, `${kSecondRowText}\r\n${'x'.repeat(8 << 20)}`, 'latin1');
      await page.setInputFiles('#open-saved', file);
      await page.locator('#Label12', { hasText: 'Restored from “Save Config.txt”' }).waitFor();
      const checked = await checkedOptions(page);
      for (const option of ['RadioButton15', 'RadioButton22', 'RadioButton6']) {
        assert.ok(checked.includes(option), option);
      }
      const read = await page.evaluate(() => window.bytesRead);
      assert.ok(read > 0 && read <= 1 << 20, `${read} bytes read`);
      await page.context().close();
      server.close();
    });
});

describe('for everyone', () => {
  let server;
  before(async () => {
    server = await serve();
  });
  after(() => server?.close());

  test('every control has its role and name, each group its setting\'s caption', async () => {
    const page = await openPage(browser, server.url);
    const controls = layoutControls();
    const text = readFileSync(path.join(top, 'src/ui/Form1.layout'), 'latin1');
    const names = Object.fromEntries([...text.matchAll(/object (\w+): TLabel[\s\S]*?Caption = '(.*?)'[\s\S]*?FocusControl = (\w+)/g)]
      .map((m) => [m[3], m[2].replaceAll('&&', '&')]));
    for (const c of controls) {
      if (c.type === 'TRadioButton') {
        const group = page.getByRole('radiogroup', { name: names[c.parent], exact: true });
        assert.equal(await group.getByRole('radio', { name: c.caption, exact: true }).count(), 1,
          `${c.name} "${c.caption}" in "${names[c.parent]}"`);
      } else if (c.type === 'TButton') {
        assert.equal(await page.getByRole('button', { name: c.caption, exact: true }).count(), 1,
          c.caption);
      }
    }
    assert.equal(await page.getByRole('radiogroup').count(), 9);
    const clock = page.getByRole('textbox', { name: 'Date&Time Sync.' });
    assert.equal(await clock.count(), 1);
    assert.match(await clock.getAttribute('aria-description'), /date and time/);
    await page.context().close();
  });

  async function axe(page) {
    // Run by the driver: the page's policy refuses an inline script that is not its own.
    await page.evaluate(readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
    return page.evaluate(async () => (await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa',
        'best-practice'] },
    })).violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) })));
  }

  for (const contrast of ['no-preference', 'more']) {
    test(`axe-core finds nothing on the window, the error box and the closing page (contrast: ${contrast})`,
      async () => {
        const page = await openPage(browser, server.url);
        await page.emulateMedia({ contrast });
        const allowed = (violations) => violations.filter((v) => !(contrast === 'no-preference' &&
          v.id === 'color-contrast'));
        const design = contrast === 'no-preference' ? await page.$$eval('[data-contrast=low]',
          (list) => list.map((e) => e.id)) : [];
        const check = async (where) => {
          const violations = await axe(page);
          assert.deepEqual(allowed(violations), [], where);
          for (const v of violations) {
            for (const node of v.nodes) {
              assert.ok(design.some((id) => node.includes(id)), `${where}: ${node} is the design's`);
            }
          }
        };
        await check('the window');
        await putInPrivateFolder(page, { 'Save Config.txt': '' });
        await page.click('#choose-folder');
        await errorBoxText(page);
        await check('the error box');
        await page.keyboard.press('Enter');
        await page.click('#Button3');
        await waitForEnd(page);
        await check('the closing page');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'ended-title');
        await page.context().close();
      });
  }

  test('focus is always visible', async () => {
    const page = await openPage(browser, server.url);
    await chooseCard(page);
    const seen = new Set();
    for (let i = 0; i < 20; ++i) {
      await page.keyboard.press('Tab');
      const [id, outline] = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return [document.activeElement.id || document.activeElement.tagName,
          style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth)];
      });
      if (id !== 'BODY') {  // the browser's own controls, past the page's last
        assert.ok(outline >= 1, `${id} shows no focus`);
        seen.add(id);
      }
    }
    assert.ok(seen.has('Button1') && seen.has('Edit1') && seen.has('choose-folder'));
    await page.context().close();
  });

  test('on a phone the form stands in one column, in tab order, every option big enough to tap',
    async () => {
      const page = await openPage(browser, server.url, {
        viewport: { width: 412, height: 823 }, deviceScaleFactor: 1.75, phone: true,
      });
      const width = await page.evaluate(() => document.documentElement.clientWidth);
      assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth) <= width,
        'no sideways scrolling');
      const parts = await page.$$eval('.client > .control, #choose-folder', (list) => list
        .map((e) => ({ id: e.id || e.querySelector('input').id, ...e.getBoundingClientRect().toJSON() }))
        .filter((r) => r.width > 0));
      for (const [i, a] of parts.entries()) {
        assert.ok(a.left >= 0 && a.right <= width, `${a.id} is in view`);
        for (const b of parts.slice(i + 1)) {
          assert.ok(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top,
            `${a.id} and ${b.id} overlap`);
        }
      }
      // The settings read down the page in the order their tab stops take.
      const groups = parts.filter((r) => /^GroupBox/.test(r.id));
      assert.deepEqual(groups.map((r) => r.id), groups.toSorted((a, b) => a.top - b.top).map((r) => r.id));
      // WCAG 2.2's target size among the rest; the design's contrast stays.
      assert.deepEqual((await axe(page)).filter((v) => v.id !== 'color-contrast'), []);
      await page.screenshot({ path: path.join(shots, 'web-phone.png'), fullPage: true });
      // A tap reaches what it lands on.
      await page.tap('#choose-folder');
      await page.locator('#Label12', { hasText: 'Writes into card' }).waitFor();
      await page.tap('#RadioButton16-option');
      await page.tap('#Button2');
      await waitForEnd(page);
      assert.equal((await privateFolder(page))['setting.txt'], kDefaultText.replace('AWB:0', 'AWB:3'));
      await page.context().close();
    });
});
