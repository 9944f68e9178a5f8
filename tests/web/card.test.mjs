// The page on real folders on disk, handed over by dropping them onto the page as a user drops
// the card's folder. Reading comes with the drop; writing is refused at once with
// --deny-permission-prompts (headless), and granted with a click on the browser's prompt in a
// headed browser under Xvfb. As root, small tmpfs "cards" are write-protected or full.
import assert from 'node:assert/strict';
import {
  readdirSync, readFileSync, rmSync, statfsSync, utimesSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  checkedOptions, errorBoxText, holdBack, kDefaultText, kWritten, launch, launchWithProfile,
  running, serve, sh, startXvfb, tempFolder, waitForEnd,
} from './harness.mjs';

const kOld = kDefaultText.replace('AWB:0', 'AWB:3').replace('CTST:100', 'CTST:120');
const root = process.getuid() === 0;

const entries = (folder) => readdirSync(folder).sort();
const read = (folder, name) => readFileSync(path.join(folder, name), 'latin1');
// Each longer than what is written over it: a write that kept the old file's tail would show.
const kOldFiles = {
  'setting.txt': `old settings of another tool, ${'longer than the new ones, '.repeat(12)}`,
  'Save Config.txt': `${kOld}\r\n${'; a note an older tool left '.repeat(12)}`,
  'settime.txt': '20000101000000, and a note an older tool left',
};
const kOldChecked = ['RadioButton2', 'RadioButton4', 'RadioButton8', 'RadioButton11',
  'RadioButton16', 'RadioButton17', 'RadioButton19', 'RadioButton21', 'RadioButton24'];
// The old files, but for those named in `missing`.
function putOldFiles(folder, missing = []) {
  for (const [name, bytes] of Object.entries(kOldFiles)) {
    if (!missing.includes(name)) {
      writeFileSync(path.join(folder, name), bytes, 'latin1');
    }
  }
}
function expectOldFiles(folder, also = [], missing = []) {
  const old = Object.keys(kOldFiles).filter((name) => !missing.includes(name));
  assert.deepEqual(entries(folder), [...old, ...also].sort());
  for (const name of old) {
    assert.equal(read(folder, name), kOldFiles[name]);
  }
}

// Drops `folder` onto the page, as a file manager's drag does.
async function drop(page, folder) {
  const cdp = await page.context().newCDPSession(page);
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent', { type, x: 400, y: 300, data });
  }
}

const notice = (page, folder) =>
  page.locator('#Label12', { hasText: `Writes into ${path.basename(folder)}` });

// Where the browser's own prompt shows the button that allows (Save changes, Allow, Allow this
// time): drawn in one colour below the toolbar, while the focused button that refuses is not. The
// first such button's middle on the screen, or null.
function allowButton() {
  const shot = path.join(tempFolder('dvr-prompt-'), 'screen.png');
  sh('import', '-window', 'root', shot);
  const colour = 'srgb(211,227,253)';
  const box = sh('convert', shot, '-crop', '1280x700+0+100', '+repage', '-fill', 'white',
    '+opaque', colour, '-fill', 'black', '-opaque', colour, '-format', '%@', 'info:');
  rmSync(path.dirname(shot), { recursive: true, force: true });
  const [w, h, x, y] = (/^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(box.trim()) || []).slice(1).map(Number);
  return w > 0 && w < 1280 ? { x: x + Math.floor(w / 2), y: 100 + y + Math.floor(Math.min(h, 38) / 2) }
    : null;
}

// The browser asks whether the page may see or edit the folder: its own prompts, outside the
// page, answered as a user does, until `done` shows.
async function grantWhenAsked(page, done) {
  for (let attempt = 0; attempt < 8; ++attempt) {
    // Done as soon as it shows; else a prompt has had time to come up.
    if (await done.waitFor({ timeout: 700 }).then(() => true, () => false)) {
      break;
    }
    const allow = allowButton();
    if (allow) {
      // And away, for a button under the pointer is drawn in another colour.
      sh('xdotool', 'mousemove', String(allow.x), String(allow.y), 'click', '1', 'mousemove', '1279',
        '799');
    }
  }
  await done.waitFor({ timeout: 30000 });
}

async function openWithDrop(browser, url, folder, { grant }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(url);
  await running(page);
  await drop(page, folder);
  if (grant) {
    await grantWhenAsked(page, notice(page, folder));
  }
  await notice(page, folder).waitFor({ timeout: 30000 });
  return page;
}

let server;
before(async () => {
  server = await serve();
});
after(() => server?.close());

describe('a real folder, writing refused', () => {
  let browser;
  before(async () => {
    browser = await launch({ args: ['--deny-permission-prompts'] });
  });
  after(() => browser?.close());

  test('dropped, it restores the window; a write is refused file by file and keeps the old bytes',
    async () => {
      const folder = tempFolder();
      putOldFiles(folder);
      const page = await openWithDrop(browser, server.url, folder, { grant: false });
      assert.deepEqual(await checkedOptions(page), kOldChecked);
      await page.click('#Button2');
      const text = await errorBoxText(page);
      for (const name of ['setting.txt', 'Save Config.txt', 'settime.txt']) {
        assert.match(text, new RegExp(`"${name}": The browser was not allowed to write`));
      }
      await page.click('#error-ok');
      assert.ok(await page.locator('#Button2').isVisible(), 'the window stays open');
      expectOldFiles(folder);
      await page.context().close();
    });

  test('a folder dropped before the program runs, or while a handler waits, is taken once it can be',
    async (t) => {
      const [first, second] = [tempFolder('EARLY-'), tempFolder('LATER-')];
      putOldFiles(first);
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      t.after(() => context.close());
      const page = await context.newPage();
      // The page's script held back: only the window drawn at the build is there.
      const release = await holdBack(page, '**/dvrsetup-page.js');
      await page.goto(server.url, { waitUntil: 'domcontentloaded' });
      await page.locator('#desk > .scaler[inert] #Button2').waitFor();
      await drop(page, first);
      release();
      await notice(page, first).waitFor({ timeout: 30000 });
      assert.deepEqual(await checkedOptions(page), kOldChecked);
      // Dropped while the error box of a refused write is open, it waits for the box.
      await page.click('#Button2');
      await errorBoxText(page);
      await drop(page, second);
      await page.waitForTimeout(500);  // had it been taken at once, it would be by now
      assert.equal(await notice(page, first).count(), 1);
      assert.equal(await page.locator('#error-box[open]').count(), 1);
      await page.click('#error-ok');
      await notice(page, second).waitFor();
      expectOldFiles(first);
      assert.deepEqual(entries(second), []);
    });
});

describe('a real folder, writing granted', () => {
  let xvfb = null;
  let browser;
  before(async () => {
    if (!process.env.DISPLAY) {
      xvfb = await startXvfb();
    }
    browser = await launch({ headless: false });
  });
  after(async () => {
    await browser?.close();
    xvfb?.kill();
  });

  test('the files are written, and swap files a killed browser left are removed', async () => {
    const folder = tempFolder();
    putOldFiles(folder);
    const old = new Date(Date.now() - 5 * 60 * 1000);
    for (const name of ['setting.txt.crswap', 'Save Config.txt.crswap', 'other.txt.crswap']) {
      writeFileSync(path.join(folder, name), 'cut off');
      utimesSync(path.join(folder, name), old, old);
    }
    writeFileSync(path.join(folder, 'settime.txt.crswap'), 'another tab, still writing');
    const page = await openWithDrop(browser, server.url, folder, { grant: true });
    await page.click('#RadioButton22');
    await page.click('#Button2');
    assert.match(await waitForEnd(page), new RegExp(`written into ${path.basename(folder)}`));
    assert.deepEqual(entries(folder),
      [...kWritten, 'other.txt.crswap', 'settime.txt.crswap'].sort());
    const expected = kOld.replace('LIGHTFREQ:1', 'LIGHTFREQ:0');
    assert.equal(read(folder, 'setting.txt'), expected);
    assert.equal(read(folder, 'Save Config.txt'), expected);
    assert.match(read(folder, 'settime.txt'), /^\d{14}$/);
    await page.context().close();
  });

  test('on the next visit the last card is opened again with one click, without the picker',
    async (t) => {
      const folder = tempFolder('CARD-');
      putOldFiles(folder);
      const profile = tempFolder('dvr-profile-');
      const browsers = [];
      // The profile goes once no browser writes into it any more.
      t.after(async () => {
        await Promise.all(browsers.map((browser) => browser.close()));
        rmSync(profile, { recursive: true, force: true });
      });
      const first = await launchWithProfile(profile, { headless: false });
      browsers.push(first);
      const page = await first.newPage();
      await page.goto(server.url);
      await running(page);
      await drop(page, folder);
      await grantWhenAsked(page, notice(page, folder));
      await first.close();

      const next = await launchWithProfile(profile, { headless: false });
      browsers.push(next);
      await next.addInitScript(() => {
        window.showDirectoryPicker = async () => {
          window.pickerOpened = true;
          throw new DOMException('The user aborted a request.', 'AbortError');
        };
      });
      const again = await next.newPage();
      await again.goto(server.url);
      await running(again);
      const offer = again.locator('#choose-folder');
      assert.equal(await offer.innerText(), `Open ${path.basename(folder)} again`);
      await offer.click();
      await grantWhenAsked(again, notice(again, folder));
      assert.deepEqual(await checkedOptions(again), kOldChecked);
      await again.click('#Button2');
      await grantWhenAsked(again, again.locator('#ended:not([hidden])'));
      assert.match(await waitForEnd(again), new RegExp(`written into ${path.basename(folder)}`));
      assert.equal(await again.evaluate(() => window.pickerOpened), undefined);
      assert.deepEqual(entries(folder), kWritten);
      assert.equal(read(folder, 'setting.txt'), kOld);
      assert.equal(read(folder, 'Save Config.txt'), kOld);
    });

  // Card failures made real: the window stays open, the box names the files, old bytes stay, and
  // nothing is left beside them.
  for (const [what, size, reason] of [
    ['write-protected', '1m', 'The card or folder is write-protected'],
    ['full', '64k', 'The card is full'],
  ]) {
    test(`a ${what} card`, { skip: !root && 'mounting a card needs root' }, async () => {
      const folder = tempFolder('CARD-');
      sh('mount', '-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', folder);
      try {
        // A file that was not there before must not be left there empty.
        const missing = ['settime.txt'];
        putOldFiles(folder, missing);
        const also = [];
        if (what === 'full') {
          // Fill every page the card has left.
          const { bavail, bsize } = statfsSync(folder);
          writeFileSync(path.join(folder, 'filler'), Buffer.alloc(bavail * bsize, 0x66));
          assert.equal(statfsSync(folder).bavail, 0);
          also.push('filler');
        } else {
          sh('mount', '-o', 'remount,ro', folder);
        }
        const page = await openWithDrop(browser, server.url, folder, { grant: true });
        await page.click('#Button2');
        const text = await errorBoxText(page);
        assert.match(text, new RegExp(`"setting.txt": ${reason}`));
        assert.match(text, new RegExp(`"Save Config.txt": ${reason}`));
        await page.keyboard.press('Enter');
        assert.ok(await page.locator('#Button2').isVisible(), 'the window stays open');
        expectOldFiles(folder, also, missing);
        await page.context().close();
      } finally {
        sh('umount', '-l', folder);
      }
    });
  }
});
