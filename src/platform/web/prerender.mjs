// Draws the window of a start without saved settings into the built page, as HTML, so that it is
// there at the first paint, before the program has loaded. It runs the same program, built for
// node, in an empty folder and draws the window it shows with the page's own drawing; the logo
// becomes a picture file. The script that fits the window to the browser goes into the page too:
// fetching it first would hold up the paint. The page's Content-Security-Policy gets the digests
// of its inline scripts.
//   node --no-experimental-fetch prerender.mjs PROGRAM.js WINDOW_SCRIPT.js FIT_SCRIPT.js SITE
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { runInNewContext } from 'node:vm';
import { deflateSync } from 'node:zlib';

const [programPath, windowScript, fitScript, site] = process.argv.slice(2);
const createDvrsetup = createRequire(import.meta.url)(path.resolve(programPath));

const form = await new Promise((resolve, reject) => {
  createDvrsetup({
    dvr: {
      fileExists: async () => false,
      folderName: () => '',
      showWindow: resolve,
      refresh() {},
      focus() {},
      setTimeout() {},
      clearTimeout() {},
      textWidth: () => 0,
      errorBox: async (title, text) => reject(new Error(text)),
      ended() {},
    },
    print() {},
    printErr: (text) => process.stderr.write(`${text}\n`),
  }).catch(reject);
});

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}
function png(width, height, rgba) {
  const chunk = (kind, data) => {
    const body = Buffer.concat([Buffer.from(kind, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    rgba.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0))]);
}

for (const control of form.controls) {
  if (control.kind === 'image') {
    const { width, height, rgba } = control.picture;
    const name = `${control.name.toLowerCase()}.png`;
    writeFileSync(path.join(site, name), png(width, height, Buffer.from(rgba, 'base64')));
    control.picture = { src: name };
  }
}
const index = path.join(site, 'index.html');
const page = readFileSync(index, 'utf8');
const script = '<script src="dvrsetup-fit.js"></script>';
if (!page.includes('<!-- the first window -->') || !page.includes(script)) {
  throw new Error(`${index} has no place for the first window`);
}
const context = { window: {} };
runInNewContext(readFileSync(windowScript, 'utf8'), context, { filename: windowScript });
const { html, sizes } = context.window.dvrWindow.markup(form, { kind: 'choose' }, { first: true });
const fitting = readFileSync(fitScript, 'utf8').replaceAll('</script', '<\\/script');
const built = page
  .replace('<!-- the first window -->',
    () => `<script>dvrFit.showFirst(${JSON.stringify(sizes)});</script>${html}`)
  .replace(script, () => `<script>\n${fitting}</script>`);
// The page's policy lets its inline scripts run by their digests, and no other inline script.
const digests = [...built.matchAll(/<script>([\s\S]*?)<\/script>/g)]
  .map(([, text]) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`);
const kDigests = "'digests-of-the-inline-scripts'";
if (built.split(kDigests).length !== 2 || !digests.length) {
  throw new Error(`${index} has no place for its inline scripts' digests in its policy`);
}
writeFileSync(index, built.replace(kDigests, () => digests.join(' ')));
