// The page in WebKit (Debian's WebKitGTK MiniBrowser through WebKitWebDriver and
// selenium-webdriver), under Xvfb: no folder API there either, so the files are downloaded. A
// browser under automation saves no downloads, so the test reads each one's bytes as the page
// hands it to the browser.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, before, test } from 'node:test';
import { Builder, By, until } from 'selenium-webdriver';
import {
  clickRows, kRecordViolations, kRunning, kSecondRowText, kWritten, serve, startXvfb,
} from './harness.mjs';

const kDriver = '/usr/bin/WebKitWebDriver';
const kBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const present = existsSync(kDriver) && existsSync(kBrowser);

const freePort = () => new Promise((resolve) => {
  const probe = createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});

let server;
let xvfb;
let driverProcess;
let driver;
before(async () => {
  assert.ok(present, 'no WebKitWebDriver: tools/setup.sh test installs webkit2gtk-driver');
  server = await serve();
  xvfb = await startXvfb();
  const port = await freePort();
  driverProcess = spawn(kDriver, [`--port=${port}`], { stdio: 'ignore' });
  for (let attempt = 0; ; ++attempt) {
    try {
      driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: kBrowser, args: ['--automation'] },
      }).build();
      break;
    } catch (error) {
      if (attempt > 50) {
        throw error;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
});
after(async () => {
  await driver?.quit();
  driverProcess?.kill();
  xvfb?.kill();
  server?.close();
});

test('the window works, and the three downloads have their names and bytes', async () => {
  await driver.get(server.url);
  // WebDriver runs no script before the page's: what the policy refuses is heard from here on,
  // and the program running says that its loading was not refused.
  await driver.executeScript(kRecordViolations);
  await driver.wait(until.elementLocated(By.css(`${kRunning} #open-saved`)), 10000);
  assert.equal(await driver.findElement(By.id('Label12')).getText(), 'The files are downloaded');
  // What the page hands to the browser as each download: the file behind the link's address,
  // read as the page made it (the page's policy lets no script fetch a blob: address).
  await driver.executeScript(() => {
    window.downloaded = [];
    const made = new Map();
    const objectURL = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      const url = objectURL(blob);
      made.set(url, blob);
      return url;
    };
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      const link = this;
      made.get(link.href).arrayBuffer().then((bytes) => {
        window.downloaded.push([link.download, String.fromCharCode(...new Uint8Array(bytes))]);
      });
      return click.call(this);
    };
  });
  for (const control of clickRows[1]) {
    await driver.findElement(By.id(control)).click();
  }
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('ended'))), 10000);
  assert.match(await driver.findElement(By.id('ended-text')).getText(), /were downloaded at/);
  await driver.wait(async () => (await driver.executeScript('return window.downloaded.length')) === 3,
    10000);
  const files = Object.fromEntries(await driver.executeScript('return window.downloaded'));
  assert.deepEqual(Object.keys(files).sort(), kWritten);
  assert.equal(files['setting.txt'], kSecondRowText);
  assert.equal(files['Save Config.txt'], kSecondRowText);
  assert.match(files['settime.txt'], /^\d{14}$/);
  assert.deepEqual(await driver.executeScript('return window.dvrViolations'), []);
});
