// The page in Debian's firefox-esr, which has no folder API, driven by puppeteer-core through
// WebDriver BiDi: the same window, the three files downloaded into a real folder, and a saved
// file opened with the file chooser.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import {
  clickRows, kRecordViolations, kRunning, kSecondRowText, kWritten, serve, tempFolder,
} from './harness.mjs';

const kFirefox = process.env.DVR_FIREFOX || '/usr/bin/firefox-esr';

let server;
let browser;
before(async () => {
  assert.ok(existsSync(kFirefox), `no ${kFirefox}: tools/setup.sh test installs firefox-esr`);
  server = await serve();
  browser = await puppeteer.launch({ browser: 'firefox', executablePath: kFirefox,
    headless: true });
});
after(async () => {
  await browser?.close();
  server?.close();
});

const text = (page, selector) => page.$eval(selector, (e) => e.innerText);
async function until(what, done, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  while (!(await done())) {
    assert.ok(Date.now() < deadline, `${what} within ${seconds} s`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('downloads the three files with their names and bytes, and restores from a saved one',
  async () => {
  const downloads = tempFolder('dvr-firefox-');
  const context = await browser.createBrowserContext({
    downloadBehavior: { policy: 'allow', downloadPath: downloads },
  });
  const page = await context.newPage();
  await page.evaluateOnNewDocument(kRecordViolations);
  await page.goto(server.url);
  await page.waitForSelector(`${kRunning} #Button2`);
  assert.equal(await text(page, '#Label12'), 'The files are downloaded');
  assert.match(await text(page, '#choose-folder'), /Save Config\.txt/);
  for (const control of clickRows[1]) {
    await page.click(`#${control}`);
  }
  await page.waitForSelector('#ended:not([hidden])');
  assert.match(await text(page, '#ended'), /were downloaded at/);
  await until('three downloads', () =>
    kWritten.every((name) =>
      existsSync(path.join(downloads, name))) &&
    readdirSync(downloads).every((name) => !name.endsWith('.part')));
  assert.deepEqual(readdirSync(downloads).sort(), kWritten);
  assert.equal(readFileSync(path.join(downloads, 'setting.txt'), 'latin1'), kSecondRowText);
  assert.equal(readFileSync(path.join(downloads, 'Save Config.txt'), 'latin1'), kSecondRowText);
  assert.match(readFileSync(path.join(downloads, 'settime.txt'), 'latin1'), /^\d{14}$/);

  await page.click('#start-again');
  await page.waitForSelector(`${kRunning} #open-saved`);
  const saved = tempFolder('dvr-firefox-saved-');
  writeFileSync(path.join(saved, 'Save Config.txt'), kSecondRowText.replace('AWB:1', 'AWB:3'));
  await (await page.$('#open-saved')).uploadFile(path.join(saved, 'Save Config.txt'));
  await until('the restored window', async () =>
    (await page.$('#Label12')) !== null &&
    (await text(page, '#Label12')).startsWith('Restored from'));
  assert.equal(await page.$eval('#RadioButton16', (e) => e.checked), true);
  assert.equal(await page.$eval('#RadioButton22', (e) => e.checked), true);
  // Under the page's own policy, nothing refused.
  assert.deepEqual(await page.evaluate(() => window.dvrViolations), []);
  await context.close();
});
