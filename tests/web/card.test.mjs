// The page on real folders on disk, handed over by dropping them onto the page as a user drops
// the card's folder. Reading comes with the drop; writing is refused at once with
// --deny-permission-prompts (headless), and granted with the keys Tab, Return in a headed browser
// under Xvfb. As root, small tmpfs "cards" are write-protected or full.
import assert from 'node:assert/strict';
import {
  readdirSync, readFileSync, statfsSync, utimesSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  checkedOptions, errorBoxText, kDefaultText, kWritten, launch, running, serve, sh, startXvfb,
  tempFolder, waitForEnd,
} from './harness.mjs';

const kOld = kDefaultText.replace('AWB:0', 'AWB:3').replace('CTST:100', 'CTST:120');
const root = process.getuid() === 0;

const entries = (folder) => readdirSync(folder).sort();
const read = (folder, name) => readFileSync(path.join(folder, name), 'latin1');
const kOldFiles = { 'setting.txt': 'old settings', 'Save Config.txt': kOld,
  'settime.txt': '20000101000000' };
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

async function openWithDrop(browser, url, folder, { grant }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(url);
  await running(page);
  await drop(page, folder);
  const notice = page.locator('#Label12', { hasText: `Writes into ${path.basename(folder)}` });
  if (grant) {
    // The browser asks whether the page may edit the folder: its own prompt, outside the page.
    for (let attempt = 0; attempt < 5; ++attempt) {
      await page.waitForTimeout(700);
      if (await notice.count()) {
        break;
      }
      sh('xdotool', 'key', 'Tab');
      await page.waitForTimeout(200);
      sh('xdotool', 'key', 'Return');
    }
  }
  await notice.waitFor({ timeout: 5000 });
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
      assert.deepEqual(await checkedOptions(page), ['RadioButton2', 'RadioButton4',
        'RadioButton8', 'RadioButton11', 'RadioButton16', 'RadioButton17', 'RadioButton19',
        'RadioButton21', 'RadioButton24']);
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
