// Lighthouse on the served web page, with its mobile and its desktop presets, in Debian's
// chromium.
//   (cd bench && npm ci) && node bench/lighthouse.mjs
// after the page is built (tools/web.sh) and `npm ci` has run in tests/web. Prints the four
// scores of each preset, every failing audit, what the audit of the page's Content-Security-Policy
// finds, and the Performance metrics.
import { createRequire } from 'node:module';
import { serve } from '../tests/web/harness.mjs';

const require = createRequire(import.meta.url);
const lighthouse = (await import(require.resolve('lighthouse'))).default;
const chromeLauncher = await import(require.resolve('chrome-launcher'));
const desktopConfig = (await import(require.resolve('lighthouse/core/config/desktop-config.js')))
  .default;

const server = await serve();
const chrome = await chromeLauncher.launch({
  chromePath: process.env.DVR_CHROMIUM || '/usr/bin/chromium',
  chromeFlags: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic',
    '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync'],
});
let failed = false;
try {
  for (const [preset, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
    const { lhr } = await lighthouse(server.url, { port: chrome.port, logLevel: 'error' }, config);
    const scores = Object.values(lhr.categories)
      .map((c) => `${c.title} ${Math.round(c.score * 100)}`).join(', ');
    console.log(`${preset}: ${scores}`);
    const metrics = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time',
      'cumulative-layout-shift', 'speed-index'];
    console.log(`  ${metrics.map((m) => `${m} ${lhr.audits[m].displayValue}`).join(', ')}`);
    // The policy's audit weighs nothing in the scores: each of its findings is said, and fails
    // the run, but for its note that a policy in the page could move to a header, which a static
    // host sends none of.
    for (const item of lhr.audits['csp-xss'].details?.items ?? []) {
      const said = [item, ...(item.subItems?.items ?? [])].map((i) =>
        `${i.description?.value ?? i.description}${i.directive ? ` (${i.directive})` : ''}`);
      console.log(`  csp-xss: ${item.severity}: ${said.join('; ')}`);
      failed ||= !/defined in a `<meta>` tag/.test(said[0]);
    }
    for (const category of Object.values(lhr.categories)) {
      for (const ref of category.auditRefs) {
        const audit = lhr.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 1 &&
            audit.scoreDisplayMode !== 'informative' && category.id !== 'performance') {
          console.log(`  ${category.id}: ${ref.id} (${audit.title}) ${audit.score}`);
          failed ||= category.id !== 'accessibility' || ref.id !== 'color-contrast';
        }
      }
    }
  }
} finally {
  await chrome.kill();
  server.close();
}
process.exitCode = failed ? 1 : 0;
