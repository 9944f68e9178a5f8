// The web page's weight and its first paint, in headless chromium.
//   node bench/web.mjs [RUNS]        after tools/web.sh has built build-web/site/ once
//                                    and `npm ci` in tests/web
// Sizes: every file of the first visit (what the page loads and what its service worker stores),
// as stored and gzipped (level 9); and what the page itself loads in English and in two other
// languages, which is one language's files alone (the service worker stores every language's). First paint: from the start of navigation to the paint of the
// window's title (Element Timing), median of RUNS first visits, beside a static copy of the same
// window without any script, served and measured the same way, alternating between the two; and
// the second visit's, answered from the service worker's store.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, running, serve, site } from '../tests/web/harness.mjs';

const runs = Number(process.argv[2] || 15);
const staticFolder = path.join(site, 'bench-static');

const server = await serve();
const browser = await launch();
process.on('exit', () => server.close());

// What the first visit loads.
const loaded = new Set();
{
  const page = await browser.newPage();
  page.on('response', (response) => {
    if (response.url().startsWith(server.url)) {
      loaded.add(new URL(response.url()).pathname);
    }
  });
  await page.goto(server.url);
  await running(page);
  await page.waitForTimeout(500);
  // The static twin: the window as drawn, its styles, no script.
  const html = await page.evaluate(() => {
    const copy = document.documentElement.cloneNode(true);
    copy.querySelectorAll('script, link[rel=preload], dialog, #ended').forEach((e) => e.remove());
    return `<!doctype html>\n${copy.outerHTML}`;
  });
  mkdirSync(staticFolder, { recursive: true });
  writeFileSync(path.join(staticFolder, 'index.html'),
    // The site's own files, the logo among them, from the folder above.
    html.replace(/(src|href)="([\w-]+\.(?:css|png))"/g, '$1="../$2"'));
  await page.close();
}

// The service worker stores the rest of the site at the first visit.
const worker = readFileSync(path.join(site, 'sw.js'), 'utf8');
for (const [, name] of worker.matchAll(/^ {2}'([^']+)': '[0-9a-f]{64}',$/gm)) {
  loaded.add(name === 'index.html' ? '/' : `/${name}`);
}
loaded.add('/sw.js');

let stored = 0;
let gzipped = 0;
console.log('file                      stored   gzipped');
for (const file of [...loaded].sort()) {
  const name = file === '/' ? 'index.html' : file.slice(1);
  const bytes = readFileSync(path.join(site, name));
  const gz = gzipSync(bytes, { level: 9 }).length;
  stored += bytes.length;
  gzipped += gz;
  console.log(`${name.padEnd(24)} ${String(bytes.length).padStart(8)} ${String(gz).padStart(9)}`);
}
console.log(`${'all'.padEnd(24)} ${String(stored).padStart(8)} ${String(gzipped).padStart(9)}` +
  `   (goal: 122880 gzipped)`);

// The page as it loads in a language: the files it and its program fetch, without the service
// worker's.
const sizeOf = (name) => {
  const bytes = readFileSync(path.join(site, name));
  return [bytes.length, gzipSync(bytes, { level: 9 }).length];
};
const inLanguage = {};
for (const locale of ['en-US', 'de-DE', 'ja-JP']) {
  const context = await browser.newContext({ locale });
  const page = await context.newPage();
  const files = new Set();
  page.on('response', (response) => {
    if (response.url().startsWith(server.url) && !response.request().serviceWorker()) {
      const name = new URL(response.url()).pathname.slice(1);
      files.add(name === '' ? 'index.html' : name);
    }
  });
  await page.goto(server.url);
  await running(page);
  await page.waitForTimeout(500);
  await context.close();
  const [bytes, gz] = [...files].map(sizeOf).reduce(([a, b], [c, d]) => [a + c, b + d], [0, 0]);
  const own = [...files].filter((name) => name.startsWith('locale/')).sort();
  inLanguage[locale] = gz;
  console.log(`loaded in ${locale}: ${files.size} files, ${bytes} bytes, ${gz} gzipped` +
    `${own.length ? ` (of them ${own.join(', ')}: ${own.map((n) => sizeOf(n)[1]).join(' + ')} ` +
      'gzipped)' : ''}${locale === 'en-US' ? '' :
      `: ${(gz / inLanguage['en-US']).toFixed(3)} times the English`}`);
}

const kWatchTitle = () => {
  window.heading = new Promise((resolve) => {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.identifier === 'window') {
          resolve(entry.renderTime || entry.loadTime);
        }
      }
    }).observe({ type: 'element', buffered: true });
  });
};

async function paintIn(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  const ms = await page.evaluate(() => window.heading);
  await page.close();
  return ms;
}

// A first visit; with `again`, also the second one, once the service worker has the files.
async function firstPaint(url, again = false, locale = undefined) {
  const context = await browser.newContext({ locale });
  await context.addInitScript(kWatchTitle);
  const first = await paintIn(context, url);
  let second = null;
  if (again) {
    const page = await context.newPage();
    await page.goto(url);
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
    });
    await page.close();
    second = await paintIn(context, url);
  }
  await context.close();
  return again ? [first, second] : first;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const page = [];
const again = [];
const still = [];
const german = [];
for (let run = 0; run < runs; ++run) {
  still.push(await firstPaint(`${server.url}bench-static/`));
  const [first, second] = await firstPaint(server.url, true);
  german.push(await firstPaint(server.url, false, 'de-DE'));
  page.push(first);
  again.push(second);
}
const ratio = median(page) / median(still);
console.log(`first paint, median of ${runs}: page ${median(page).toFixed(1)} ms, ` +
  `static page ${median(still).toFixed(1)} ms: ${ratio.toFixed(2)} times (goal: 1.25)`);
console.log(`first paint in German (its window's changes loaded first): ` +
  `${median(german).toFixed(1)} ms, ${(median(german) / median(page)).toFixed(2)} times the English`);
console.log(`second visit, from the service worker's store: ${median(again).toFixed(1)} ms ` +
  `(${(median(again) / median(page)).toFixed(2)} times the first)`);

await browser.close();
server.close();
