// The web page's weight and its first paint, in headless chromium.
//   node bench/web.mjs [RUNS]        after tools/web.sh has built build-web/site/ once
//                                    and `npm ci` in tests/web
// Sizes: every file the page loads, as stored and gzipped (level 9). First paint: from the start
// of navigation to the paint of the window's heading (Element Timing), median of RUNS fresh
// visits, beside a static copy of the same window without any script, served and measured the
// same way, alternating between the two.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, serve, site } from '../tests/web/harness.mjs';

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
  await page.locator('#Button2').waitFor();
  await page.waitForTimeout(500);
  // The static twin: the window as drawn, its styles, no script.
  const html = await page.evaluate(() => {
    const copy = document.documentElement.cloneNode(true);
    // The logo as the page drew it, inline.
    for (const img of copy.querySelectorAll('img[src^="blob:"]')) {
      const canvas = document.createElement('canvas');
      const drawn = document.getElementById(img.id);
      canvas.width = drawn.naturalWidth;
      canvas.height = drawn.naturalHeight;
      canvas.getContext('2d').drawImage(drawn, 0, 0);
      img.src = canvas.toDataURL();
    }
    copy.querySelectorAll('script, link[rel=preload], dialog, #ended').forEach((e) => e.remove());
    return `<!doctype html>\n${copy.outerHTML}`;
  });
  mkdirSync(staticFolder, { recursive: true });
  writeFileSync(path.join(staticFolder, 'index.html'),
    html.replaceAll('href="dvrsetup.css"', 'href="../dvrsetup.css"')
      .replaceAll('src="icon-32.png"', 'src="../icon-32.png"')
      .replaceAll('href="icon-32.png"', 'href="../icon-32.png"'));
  await page.close();
}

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

async function firstPaint(url) {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.heading = new Promise((resolve) => {
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (entry.identifier === 'window') {
            resolve(entry.renderTime || entry.loadTime);
          }
        }
      }).observe({ type: 'element', buffered: true });
    });
  });
  const page = await context.newPage();
  await page.goto(url);
  const ms = await page.evaluate(() => window.heading);
  await context.close();
  return ms;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const page = [];
const still = [];
for (let run = 0; run < runs; ++run) {
  still.push(await firstPaint(`${server.url}bench-static/`));
  page.push(await firstPaint(server.url));
}
const ratio = median(page) / median(still);
console.log(`first paint, median of ${runs}: page ${median(page).toFixed(1)} ms, ` +
  `static page ${median(still).toFixed(1)} ms: ${ratio.toFixed(2)} times (goal: 1.25)`);

await browser.close();
server.close();
