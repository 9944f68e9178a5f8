// What the web tests share: the page served as tools/web.sh serves it, Debian's chromium, and the
// folders the page is given.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.DVR_WEB_SITE || path.join(top, 'build-web/site');
export const shots = path.join(path.dirname(site), 'screenshots');
mkdirSync(shots, { recursive: true });

export const kWritten = ['Save Config.txt', 'setting.txt', 'settime.txt'].sort();

// The settings text of the default choices; the tests derive others from it line by line.
export const kDefaultText = 'VUDERA DE V1.0\r\n\r\nUPDATE:Y\r\n     FORMAT\r\nEV:6\r\nAWB:0\r\n' +
  'CTST:100\r\nSAT:100\r\nSHARPNESS:100\r\nQUALITY:1\r\nAudioVol:1\r\nRTCDisplay:1\r\n' +
  'VideoSwitch:0\r\nLIGHTFREQ:1';

// The rows of clicks that the Linux program has been run with too.
export const clickRows = readFileSync(path.join(top, 'tests/web/clicks.txt'), 'latin1')
  .split('\n').filter((line) => line && !line.startsWith('#')).map((line) => line.split(' '));
// What the second row writes, for the browsers that the Linux program's files are not compared
// in.
export const kSecondRowText = kDefaultText.replace('AWB:0', 'AWB:1').replace('CTST:100', 'CTST:80')
  .replace('LIGHTFREQ:1', 'LIGHTFREQ:0');

// The stored layout's controls with their designed places and sizes, relative to their parent.
export function layoutControls() {
  const text = readFileSync(path.join(top, 'src/ui/Form1.layout'), 'latin1');
  const controls = [];
  const stack = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    let m;
    if ((m = /^object (\w+): (\w+)$/.exec(line))) {
      const control = { name: m[1], type: m[2], parent: stack.at(-1)?.name ?? null };
      stack.push(control);
      controls.push(control);
    } else if (line === 'end') {
      stack.pop();
    } else if ((m = /^(Left|Top|Width|Height) = (-?\d+)$/.exec(line))) {
      stack.at(-1)[m[1].toLowerCase()] = Number(m[2]);
    } else if ((m = /^Caption = '(.*)'$/.exec(line))) {
      stack.at(-1).caption = m[1].replaceAll("''", "'");
    }
  }
  return controls;
}

// What the tests start beside the browser (servers, X servers) ends with the process that started
// it, whether its tests pass or fail, and once it runs it keeps no process from ending: a test
// that fails before it closes its server would keep the whole run from ending.
const started = new Set();
process.on('exit', () => {
  for (const child of started) {
    child.kill();
  }
});
function own(child) {
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}
function letGo(child) {
  child.unref();
  for (const stream of child.stdio) {
    stream?.unref?.();
  }
}

export async function serve(folder = site) {
  const server = own(spawn(process.execPath, [path.join(top, 'tools/serve.mjs'), folder, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  }));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (data) => {
      out += data;
      const m = /(http:\/\/localhost:\d+\/)/.exec(out);
      if (m) {
        letGo(server);
        resolve(m[1]);
      }
    });
    server.on('exit', () => reject(new Error('the server did not start')));
  });
  return { url, close: () => server.kill() };
}

const kFlags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const chromiumOptions = ({ headless = true, args = [] }) => ({
  executablePath: process.env.DVR_CHROMIUM || '/usr/bin/chromium',
  headless,
  args: [...kFlags, ...args],
});
export function launch(options = {}) {
  return chromium.launch(chromiumOptions(options));
}
// A browser whose profile lives in `profile`, as a user's does from one visit to the next.
export function launchWithProfile(profile, options = {}) {
  return chromium.launchPersistentContext(profile, {
    ...chromiumOptions(options), viewport: { width: 1280, height: 800 },
  });
}

// In place of the folder picker, which automation cannot answer: a folder of the origin's own
// private file system, with the same handles.
export function pickerGivesPrivateFolder(name) {
  return `window.showDirectoryPicker = async () =>
    (await navigator.storage.getDirectory()).getDirectoryHandle(${JSON.stringify(name)},
      { create: true });`;
}

// What the page's Content-Security-Policy refused, each as "directive blocked-URI", in
// window.dvrViolations: an init script, so that it hears from before the page's first script.
export const kRecordViolations = `window.dvrViolations = [];
document.addEventListener('securitypolicyviolation', (event) =>
  window.dvrViolations.push(event.violatedDirective + ' ' + event.blockedURI), true);`;

// A new page on the served site, its clock in `timezoneId`, with the picker's stand-in.
// `locale` is the browser's language, in navigator.languages of the page and its workers.
export async function openPage(browser, url, { folder = 'card', timezoneId = 'Europe/Berlin',
  viewport = { width: 1280, height: 800 }, deviceScaleFactor = 1, phone = false,
  locale = undefined } = {}) {
  const context = await browser.newContext({ timezoneId, viewport, deviceScaleFactor,
    isMobile: phone, hasTouch: phone, locale });
  await context.addInitScript(pickerGivesPrivateFolder(folder));
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  await running(page);
  return page;
}

// The window the program runs: the one drawn before it loaded takes no input.
export const kRunning = '#desk > .scaler:not([inert])';
export function running(page) {
  return page.locator(`${kRunning} #Button2`).waitFor({ timeout: 30000 });
}

// The private folder's files: name to bytes (as a latin1 string), folders as null.
export function privateFolder(page, folder = 'card') {
  return page.evaluate(async (name) => {
    const dir = await (await navigator.storage.getDirectory())
      .getDirectoryHandle(name, { create: true });
    const files = {};
    for await (const [entry, handle] of dir.entries()) {
      files[entry] = handle.kind === 'file'
        ? String.fromCharCode(...new Uint8Array(await (await handle.getFile()).arrayBuffer()))
        : null;
    }
    return files;
  }, folder);
}

export function putInPrivateFolder(page, files, folder = 'card') {
  return page.evaluate(async ({ name, files }) => {
    const dir = await (await navigator.storage.getDirectory())
      .getDirectoryHandle(name, { create: true });
    for (const [entry, bytes] of Object.entries(files)) {
      if (bytes === null) {
        await dir.getDirectoryHandle(entry, { create: true });
        continue;
      }
      const writable = await (await dir.getFileHandle(entry, { create: true })).createWritable();
      await writable.write(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
      await writable.close();
    }
  }, { name: folder, files });
}

export const checkedOptions = (page) => page.$$eval('input[type=radio]:checked', (radios) =>
  radios.map((r) => r.id).sort((a, b) => a.localeCompare(b, 'en', { numeric: true })));

// Starts the program in the private folder, as choosing it in the picker does.
export async function chooseCard(page, folder = 'card') {
  await page.click('#choose-folder');
  await page.locator('#Label12', { hasText: `Writes into ${folder}` }).waitFor();
}

// Holds back the page's requests for `url` (a glob) until the returned function lets them go.
export async function holdBack(page, url) {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route(url, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

// Holds every write into a folder at its close until the test lets it go, as a slow card would.
export async function holdWrites(page) {
  await page.evaluate(() => {
    const close = FileSystemWritableFileStream.prototype.close;
    window.held = [];
    FileSystemWritableFileStream.prototype.close = function () {
      return new Promise((resolve) => window.held.push(resolve)).then(() => close.call(this));
    };
  });
  return {
    first: () => page.waitForFunction(() => window.held.length === 1),
    // The three files, each let go once it is held.
    async releaseAll() {
      for (let file = 0; file < 3; ++file) {
        await page.waitForFunction((n) => window.held.length > n, file);
        await page.evaluate((n) => window.held[n](), file);
      }
    },
  };
}

export async function waitForEnd(page) {
  await page.locator('#ended').waitFor({ state: 'visible' });
  return page.locator('#ended').innerText();
}

export async function errorBoxText(page) {
  await page.locator('#error-box[open]').waitFor();
  return page.locator('#error-text').innerText();
}

// An X server of its own for a headed browser, which never resets when a client leaves; it sets
// DISPLAY for what is started after it.
export async function startXvfb() {
  const xvfb = own(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten',
    'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }));
  const display = await new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (data) => {
      out += data;
      if (out.includes('\n')) {
        letGo(xvfb);
        resolve(out.trim());
      }
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  process.env.DISPLAY = `:${display}`;
  return xvfb;
}

// A real folder on disk, gone with the process that made it, whether its tests pass or fail.
const made = [];
process.on('exit', () => {
  for (const folder of made) {
    try {
      rmSync(folder, { recursive: true, force: true });
    } catch {
      // Still mounted by a test that failed: its mount says so.
    }
  }
});
export function tempFolder(prefix = 'dvr-web-') {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  made.push(folder);
  return folder;
}

export function sh(command, ...args) {
  return execFileSync(command, args, { encoding: 'utf8' });
}
