// The page in headless chromium, on folders of the origin's private file system in place of the
// picker: the window, its files, its errors, the keyboard.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  checkedOptions, chooseCard, clickRows, errorBoxText, holdBack, holdWrites, kDefaultText,
  kRecordViolations, kRunning, kWritten, launch, layoutControls, openPage, pickerGivesPrivateFolder,
  privateFolder, putInPrivateFolder, running, serve, shots, waitForEnd,
} from './harness.mjs';

const kDefaults = ['RadioButton2', 'RadioButton5', 'RadioButton8', 'RadioButton11',
  'RadioButton13', 'RadioButton17', 'RadioButton19', 'RadioButton21', 'RadioButton24'];

// What the clock field shows: the date and the time, as the desktop's does.
const kClockForm = /^ {7}\d{4}:\d\d:\d\d {2}\d\d:\d\d:\d\d$/;

// Fourteen digits of the wall clock in `timeZone` at `date`.
function timeText(date, timeZone) {
  const parts = Object.fromEntries(new Intl.DateTimeFormat('en-GB', {
    timeZone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).formatToParts(date).map((p) => [p.type, p.value]));
  return `${parts.year}${parts.month}${parts.day}${parts.hour}${parts.minute}${parts.second}`;
}

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

describe('the window', () => {
  test('every control of the layout is an element at its designed place and size', async () => {
    const page = await openPage(browser, server.url);
    await chooseCard(page);
    const boxes = await page.evaluate(() => {
      const client = document.querySelector('.client').getBoundingClientRect();
      const out = {};
      for (const element of document.querySelectorAll('.client .control')) {
        const r = element.getBoundingClientRect();
        const name = element.id.replace(/-option$/, '');
        out[name] = { left: r.left - client.left, top: r.top - client.top, width: r.width,
          height: r.height, text: element.innerText ?? '', tag: element.tagName };
      }
      return out;
    });
    const designed = layoutControls();
    const byName = Object.fromEntries(designed.map((c) => [c.name, c]));
    for (const c of designed) {
      if (c.type === 'TForm1' || c.type === 'TTimer') {
        continue;
      }
      const box = boxes[c.name];
      assert.ok(box, `${c.name} is on the page`);
      const parent = c.parent && byName[c.parent].type === 'TGroupBox' ? byName[c.parent] : null;
      if (c.name === 'Label12') {
        continue;  // the notice is placed where the folder's name fits
      }
      assert.equal(box.left, c.left + (parent ? parent.left : 0), `${c.name} left`);
      assert.equal(box.top, c.top + (parent ? parent.top : 0), `${c.name} top`);
      if (c.type !== 'TLabel') {
        assert.equal(box.width, c.width, `${c.name} width`);
        assert.equal(box.height, c.height, `${c.name} height`);
      }
      if (c.caption !== undefined) {
        assert.equal(box.text, c.caption.replaceAll('&&', '&'), `${c.name} caption`);
      }
    }
    // The clock field is read-only; the logo an image; each group named by its caption.
    assert.equal(await page.getAttribute('#Edit1', 'readonly'), '');
    assert.equal(boxes.Image1.tag, 'IMG');
    assert.equal(await page.getAttribute('#GroupBox5', 'role'), 'radiogroup');
    assert.equal(await page.getAttribute('#GroupBox5', 'aria-labelledby'), 'Label7');
    assert.equal(await page.locator('#Label7').innerText(), 'White Balance');
    assert.equal(await page.getAttribute('#Edit1', 'aria-labelledby'), 'Label2');
    assert.deepEqual(await checkedOptions(page), kDefaults);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('the window is drawn before the program has loaded, and the program takes it over',
    async () => {
      const timezoneId = 'Pacific/Auckland';
      const context = await browser.newContext({ timezoneId });
      await context.addInitScript(pickerGivesPrivateFolder('card'));
      const page = await context.newPage();
      const release = await holdBack(page, '**/dvrsetup.wasm');
      await page.goto(server.url, { waitUntil: 'domcontentloaded' });
      // Drawn from the page alone: every control, taking no input yet.
      await page.locator('#Button2').waitFor();
      assert.equal(await page.locator('#desk > .scaler').getAttribute('inert'), '');
      assert.equal(await page.locator('.client .control').count(),
        layoutControls().filter((c) => !['TForm1', 'TTimer'].includes(c.type)).length);
      assert.deepEqual(await checkedOptions(page), kDefaults);
      // Each caption fits its button, in the narrow face where the regular one is too wide, as
      // "Create configuration file" is in Liberation Sans.
      const captions = await page.$$eval('.client .button', (buttons) => buttons.map((b) => {
        const measure = document.createElement('canvas').getContext('2d');
        const width = (font) => {
          measure.font = font;
          return measure.measureText(b.textContent).width;
        };
        const style = getComputedStyle(b);
        return { id: b.id, room: b.offsetWidth - 10, width: width(style.font),
          regular: width(`${style.fontSize} "Liberation Sans"`) };
      }));
      for (const { id, room, width } of captions) {
        assert.ok(width <= room, `${id}'s caption is ${width} px wide in a room of ${room} px`);
      }
      assert.ok(captions.some((c) => c.regular > c.room), JSON.stringify(captions));
      // The clock already shows the time, as the program will.
      const before = timeText(new Date(Date.now() - 1000), timezoneId);
      const shown = await page.inputValue('#Edit1');
      const after = timeText(new Date(), timezoneId);
      assert.match(shown, kClockForm);
      const digits = shown.replace(/\D/g, '');
      assert.ok(before <= digits && digits <= after, `${shown} is the time in ${timezoneId}`);
      await page.evaluate(() => {
        document.getElementById('Button2').drawnFirst = true;
      });
      release();
      await running(page);
      assert.equal(await page.evaluate(() => document.getElementById('Button2').drawnFirst), true,
        'the same elements, not drawn again');
      await chooseCard(page);
      await page.click('#Button1');
      assert.match(await waitForEnd(page), /were written into card/);
      await context.close();
    });

  test('the clock turns on second boundaries in the browser\'s time zone', async () => {
    const timezoneId = 'Pacific/Auckland';
    const page = await openPage(browser, server.url, { timezoneId });
    const seen = new Set();
    const deadline = Date.now() + 3500;
    while (Date.now() < deadline) {
      const before = new Date();
      const value = await page.inputValue('#Edit1');
      const after = new Date();
      if (value) {
        const digits = value.replace(/\D/g, '');
        assert.ok([timeText(before, timezoneId), timeText(after, timezoneId)].includes(digits) ||
          Number(timeText(before, timezoneId)) - Number(digits) === 1, `${value} at ${before.toISOString()}`);
        assert.match(value, kClockForm);
        seen.add(value);
      }
      await page.waitForTimeout(100);  // sampling: the field is read ten times a second
    }
    assert.ok(seen.size >= 3, `the field turned ${seen.size} times in 3.5 s`);
    await page.context().close();
  });

  test('screenshots at device pixel ratios 1 and 2, and in a window narrower than the form',
    async () => {
      for (const [name, options] of [
        ['web-1x', { deviceScaleFactor: 1 }],
        ['web-2x', { deviceScaleFactor: 2 }],
        ['web-narrow', { viewport: { width: 600, height: 700 } }],
      ]) {
        const page = await openPage(browser, server.url, options);
        // The picture with the clock's first tick in it, and the page's fonts in use.
        await page.waitForFunction((field) => document.querySelector(field).value !== '',
          `${kRunning} #Edit1`, { timeout: 30000 });
        await page.evaluate(() => document.fonts.ready);
        const fit = await page.evaluate(() => ({
          scroll: document.scrollingElement.scrollWidth,
          width: document.documentElement.clientWidth,
          right: document.querySelector('.window').getBoundingClientRect().right,
        }));
        assert.ok(fit.scroll <= fit.width, `${name}: no sideways scrolling`);
        assert.ok(fit.right <= fit.width, `${name}: the whole form is in view`);
        await page.screenshot({ path: path.join(shots, `${name}.png`) });
        await page.context().close();
      }
    });
});

describe('its policy', () => {
  test('the page, its program, its worker and its service worker run with nothing refused; an ' +
    'inline script that is not the page\'s is refused', async () => {
    const context = await browser.newContext();
    await context.addInitScript(pickerGivesPrivateFolder('card'));
    await context.addInitScript(kRecordViolations);
    const page = await context.newPage();
    const said = [];
    page.on('console', (message) => said.push(`${message.type()}: ${message.text()}`));
    await page.goto(server.url);
    await running(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await chooseCard(page);
    await page.click('#Button1');
    assert.match(await waitForEnd(page), /were written into card/);
    assert.deepEqual(Object.keys(await privateFolder(page)).sort(), kWritten);
    assert.deepEqual(await page.evaluate(() => window.dvrViolations), []);
    assert.deepEqual(said.filter((line) => /security policy/i.test(line)), []);
    const ran = await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.injected = true;';
      document.body.append(script);
      return window.injected === true;
    });
    assert.equal(ran, false, 'an inline script without a digest ran');
    await page.waitForFunction(() => window.dvrViolations.length > 0);
    assert.match((await page.evaluate(() => window.dvrViolations)).join('\n'), /^script-src/);
    await context.close();
  });
});

describe('the files', () => {
  const parity = process.env.DVR_PARITY_DIR;
  test('each row of clicks writes what the Linux program wrote for it', {
    skip: !parity && 'DVR_PARITY_DIR names no run of the Linux program',
  }, async () => {
    const timezoneId = 'America/New_York';
    for (const [row, clicks] of clickRows.entries()) {
      const linux = path.join(parity, String(row + 1));
      assert.ok(existsSync(path.join(linux, 'setting.txt')), `the Linux program's row ${row + 1}`);
      const page = await openPage(browser, server.url, { timezoneId });
      await chooseCard(page);
      const before = new Date();
      for (const control of clicks) {
        await page.click(`#${control}`);
      }
      await waitForEnd(page);
      const after = new Date();
      const files = await privateFolder(page);
      assert.deepEqual(Object.keys(files).sort(), kWritten, `row ${row + 1}`);
      for (const name of ['setting.txt', 'Save Config.txt']) {
        assert.equal(files[name], readFileSync(path.join(linux, name), 'latin1'),
          `${name}, row ${row + 1}: ${clicks.join(' ')}`);
      }
      const time = files['settime.txt'];
      assert.match(time, /^\d{14}$/);
      assert.ok(time >= timeText(before, timezoneId) && time <= timeText(after, timezoneId),
        `${time} between ${before.toISOString()} and ${after.toISOString()}`);
      await page.context().close();
    }
  });

  test('Default setting checks and writes the defaults; the page says what was written',
    async () => {
      const page = await openPage(browser, server.url);
      await chooseCard(page);
      await page.click('#RadioButton14');
      await page.click('#RadioButton3');
      await page.click('#Button1');
      const said = await waitForEnd(page);
      const files = await privateFolder(page);
      assert.equal(files['setting.txt'], kDefaultText);
      assert.equal(files['Save Config.txt'], kDefaultText);
      assert.match(said, /“setting.txt”, “Save Config.txt”, “settime.txt” were written into card at/);
      assert.match(said, /take the card out/);
      // Started again, the window shows what was saved.
      await page.click('#start-again');
      await page.locator('#Label12', { hasText: 'Writes into card' }).waitFor();
      assert.deepEqual(await checkedOptions(page), kDefaults);
      await page.context().close();
    });

  test('Exit and the close box write nothing, and the page says so', async () => {
    for (const way of ['#Button3', '.titlebar .close']) {
      const page = await openPage(browser, server.url);
      await putInPrivateFolder(page, { 'setting.txt': 'old' });
      await chooseCard(page);
      await page.click('#RadioButton1');
      await page.click(way);
      assert.match(await waitForEnd(page), /Nothing was written/);
      assert.deepEqual(await privateFolder(page), { 'setting.txt': 'old' });
      await page.context().close();
    }
  });

  test('the window is restored from the folder\'s saved settings', async () => {
    const page = await openPage(browser, server.url);
    const saved = kDefaultText.replace('AWB:0', 'AWB:1').replace('CTST:100', 'CTST:80')
      .replace('AudioVol:1', 'AudioVol:2');
    await putInPrivateFolder(page, { 'Save Config.txt': saved });
    assert.deepEqual(await checkedOptions(page), kDefaults, 'no folder yet: the defaults');
    await chooseCard(page);
    assert.deepEqual(await checkedOptions(page), ['RadioButton2', 'RadioButton6', 'RadioButton8',
      'RadioButton11', 'RadioButton15', 'RadioButton17', 'RadioButton19', 'RadioButton21',
      'RadioButton25']);
    await page.click('#Button2');
    await waitForEnd(page);
    assert.equal((await privateFolder(page))['setting.txt'], saved);
    await page.context().close();
  });

  test('the restore\'s errors show in the error box, and what was found is kept', async () => {
    const lines = kDefaultText.replace('QUALITY:1', 'QUALITY:2').split('\r\n');
    for (const [what, files, message, checked] of [
      ['ten lines', { 'Save Config.txt': lines.slice(0, 10).join('\r\n') },
        'List index out of bounds (11)', 'RadioButton3'],
      ['an empty file', { 'Save Config.txt': '' }, 'List index out of bounds (9)', 'RadioButton2'],
    ]) {
      const page = await openPage(browser, server.url);
      await putInPrivateFolder(page, files);
      await page.click('#choose-folder');
      assert.equal(await errorBoxText(page), message, what);
      assert.equal(await page.locator('#error-title').innerText(), 'dvrsetup');
      await page.keyboard.press('Enter');
      await page.locator('#Label12', { hasText: 'Writes into card' }).waitFor();
      assert.ok((await checkedOptions(page)).includes(checked), what);
      await page.context().close();
    }
    // A folder of that name is no saved settings: no error.
    const page = await openPage(browser, server.url);
    await putInPrivateFolder(page, { 'Save Config.txt': null });
    await chooseCard(page);
    assert.equal(await page.locator('#error-box[open]').count(), 0);
    assert.deepEqual(await checkedOptions(page), kDefaults);
    await page.context().close();
  });

  test('a file that cannot be written is named in the modal error box; the window stays',
    async () => {
      const page = await openPage(browser, server.url);
      await putInPrivateFolder(page, { 'setting.txt': null, 'settime.txt': '20000101000000' });
      await chooseCard(page);
      await page.click('#RadioButton1');
      await page.click('#Button2');
      const text = await errorBoxText(page);
      assert.match(text, /^The camera configuration was not written completely\./);
      assert.match(text, /"setting\.txt": Something that is no file has that name/);
      assert.doesNotMatch(text, /Save Config|settime/);
      assert.match(text, /press the button again\.$/);
      // Modal: the window takes no input while the box is open.
      await page.click('#RadioButton3', { force: true, timeout: 2000 }).catch(() => {});
      assert.ok((await checkedOptions(page)).includes('RadioButton1'));
      await page.keyboard.press('Escape');
      await page.locator('#error-box[open]').waitFor({ state: 'detached' });
      assert.ok(await page.locator('#Button2').isVisible(), 'the window stays open');
      const files = await privateFolder(page);
      assert.deepEqual(Object.keys(files).sort(), kWritten);
      assert.equal(files['setting.txt'], null);
      assert.match(files['settime.txt'], /^\d{14}$/);
      assert.notEqual(files['settime.txt'], '20000101000000');
      await page.context().close();
    });

  test('without a folder, a press asks for one once; refused, nothing is written, and the next ' +
    'press asks again', async () => {
    const page = await openPage(browser, server.url);
    await page.evaluate(() => {
      window.asked = 0;
      const choose = window.showDirectoryPicker;
      window.showDirectoryPicker = async () => {
        if (++window.asked === 1) {
          throw new DOMException('The user aborted a request.', 'AbortError');
        }
        return choose();
      };
    });
    await page.click('#Button2');
    const text = await errorBoxText(page);
    for (const name of ['setting.txt', 'Save Config.txt', 'settime.txt']) {
      assert.match(text, new RegExp(`"${name}": No folder was chosen`));
    }
    await page.keyboard.press('Enter');
    assert.ok(await page.locator('#Button2').isVisible());
    assert.equal(await page.evaluate(() => window.asked), 1, 'one question for the three files');
    assert.deepEqual(await privateFolder(page), {});
    await page.click('#Button2');
    await waitForEnd(page);
    assert.equal(await page.evaluate(() => window.asked), 2);
    assert.equal((await privateFolder(page))['setting.txt'], kDefaultText);
    await page.context().close();
  });
});

describe('input', () => {
  test('keyboard only: choose options and press Create', async () => {
    const page = await openPage(browser, server.url);
    await chooseCard(page);
    await page.focus('#RadioButton2');
    const keys = async (list) => {
      for (const key of list.split(' ')) {
        await page.keyboard.press(key);
      }
    };
    await keys('Tab Tab Tab Tab Tab Tab ArrowDown');  // white balance Auto -> Cloudy
    assert.equal(await page.evaluate(() => document.activeElement.id), 'RadioButton14');
    await keys('Shift+Tab Shift+Tab Shift+Tab Shift+Tab Shift+Tab ArrowRight');  // contrast Low
    assert.equal(await page.evaluate(() => document.activeElement.id), 'RadioButton6');
    await keys('Tab Tab Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'Button2');
    await keys('Space');
    await waitForEnd(page);
    const expected = kDefaultText.replace('AWB:0', 'AWB:2').replace('CTST:100', 'CTST:80');
    assert.equal((await privateFolder(page))['setting.txt'], expected);
    await page.context().close();
  });

  test('input that comes while a handler runs waits for it, in the order it came', async () => {
    const page = await openPage(browser, server.url);
    await chooseCard(page);
    // In one task: each handler is still on its way when the next input comes.
    await page.evaluate(() => {
      for (const id of ['RadioButton16', 'RadioButton6', 'Button2']) {
        document.getElementById(id).click();
      }
    });
    await waitForEnd(page);
    const expected = kDefaultText.replace('AWB:0', 'AWB:3').replace('CTST:100', 'CTST:80');
    assert.equal((await privateFolder(page))['setting.txt'], expected);
    await page.context().close();
  });

  test('Exit that comes with a press waits for its handler, which waits for the card and a box',
    async () => {
      const page = await openPage(browser, server.url);
      await putInPrivateFolder(page, { 'setting.txt': null });
      await chooseCard(page);
      // In one task: Exit is on its way before the press's handler waits.
      await page.evaluate(() => {
        for (const id of ['Button2', 'Button3']) {
          document.getElementById(id).click();
        }
      });
      // The box, or the end, whichever comes: Exit run while the press's handler waits would end
      // the program before its box.
      await page.waitForFunction(() => document.querySelector('#error-box[open]') ||
        document.querySelector('#ended')?.checkVisibility());
      assert.equal(await page.locator('#error-box[open]').count(), 1, 'ended before the box');
      assert.ok(await page.locator(`${kRunning} #Button2`).isVisible(), 'ended behind the box');
      await page.keyboard.press('Escape');
      assert.match(await waitForEnd(page), /./);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });

  test('while a write waits for the card, clicks and keys do nothing and the clock ticks',
    async () => {
      const page = await openPage(browser, server.url);
      await chooseCard(page);
      const writes = await holdWrites(page);
      await page.click('#Button2');
      await writes.first();
      const clock = await page.inputValue('#Edit1');
      await page.click('#RadioButton1');
      await page.click('#Button1');
      await page.click('#Button3');
      await page.focus('#RadioButton5');
      await page.keyboard.press('ArrowRight');
      assert.deepEqual(await checkedOptions(page), kDefaults);
      await page.waitForFunction((old) => document.querySelector('#Edit1').value !== old, clock,
        { timeout: 10000 });
      await writes.releaseAll();
      await waitForEnd(page);
      assert.equal((await privateFolder(page))['setting.txt'], kDefaultText);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
});
