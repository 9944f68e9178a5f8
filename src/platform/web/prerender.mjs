// Draws the window of a start without saved settings into the built page, as HTML, so that it is
// there at the first paint, before the program has loaded. It runs the same program, built for
// node, in an empty folder and draws the window it shows with the page's own drawing; the logo
// becomes a picture file. The script that fits the window to the browser goes into the page too:
// fetching it first would hold up the paint. The same for each language of the catalogues in
// SITE/locale/: the program run with that language the browser's, its window drawn with the
// page's texts in it, into locale/LANG.js, which the page loads in place of the English window
// (dvrsetup-language.js); and the page's description and manifest in that language. The page's
// Content-Security-Policy gets the digests of its inline scripts.
//   node --no-experimental-fetch prerender.mjs PROGRAM.js SITE_SOURCES SITE LANGUAGE...
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { runInNewContext } from 'node:vm';
import { deflateSync } from 'node:zlib';

const [programPath, sources, site, ...languages] = process.argv.slice(2);
const windowScript = path.join(sources, 'dvrsetup-window.js');
const fitScript = path.join(sources, 'dvrsetup-fit.js');
// Each instance of the program listens for the process's uncaught errors: one a language.
process.setMaxListeners(languages.length + 10);
const createDvrsetup = createRequire(import.meta.url)(path.resolve(programPath));
const catalogue = (name) => {
  try {
    return languages.includes(name) ? readFileSync(path.join(site, 'locale', `${name}.mo`)) : null;
  } catch {
    return null;
  }
};

// The window the program shows where the browser asks for `tag` alone.
const run = (tag) => new Promise((resolve, reject) => {
  Object.defineProperty(globalThis, 'navigator', { value: { languages: [tag] },
    configurable: true, writable: true });
  createDvrsetup({
    dvr: {
      catalogue: async (name) => catalogue(name),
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
const form = await run('en');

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
// The page's description is the program's own text (the desktop entry's), as is its translation.
const description = /<meta name="description" content="([^"]*)">/.exec(page)?.[1];
const unescapeHtml = (text) => text.replaceAll('&quot;', '"').replaceAll('&lt;', '<')
  .replaceAll('&gt;', '>').replaceAll('&amp;', '&');
const languageScript = '<script src="dvrsetup-language.js" data-languages="">';
if (!description || !page.includes(languageScript)) {
  throw new Error(`${index} has no description or no place for the languages`);
}
// The window drawn with the page's script, in the language of `bytes`.
const draw = (shown, bytes) => {
  const context = { window: {}, TextDecoder };
  runInNewContext(readFileSync(windowScript, 'utf8'), context, { filename: windowScript });
  const { dvrWindow } = context.window;
  dvrWindow.useCatalogue(bytes);
  return { ...dvrWindow.markup(shown, { kind: 'choose' }, { first: true }), tr: dvrWindow.tr };
};
const { html, sizes } = draw(form, null);

// The window in another language as the texts and attributes in which it differs from the
// English one, each by the place of its node (element or text) in the window: the page puts them
// into the English window, whose nodes are the same. A window of other nodes fails the build.
const nodesOf = (markup) => markup.match(/<[^>]*>|[^<]+/g).filter((t) => !t.startsWith('</'));
const attributesOf = (tag) => new Map([...tag.matchAll(/\s([^\s=>]+)(?:="([^"]*)")?/g)]
  .map(([, name, value]) => [name, unescapeHtml(value ?? '')]));
function changesTo(translated) {
  const [english, other] = [nodesOf(html), nodesOf(translated)];
  const changes = [];
  english.forEach((node, i) => {
    const tag = /^<([\w-]+)/.exec(node)?.[1];
    if (tag !== /^<([\w-]+)/.exec(other[i] ?? '')?.[1] || english.length !== other.length) {
      throw new Error(`the window in another language has other nodes than the English one: ${node}`);
    }
    if (node === other[i]) {
      return;
    }
    if (!tag) {
      changes.push([i, null, unescapeHtml(other[i])]);
      return;
    }
    const [was, is] = [attributesOf(node), attributesOf(other[i])];
    for (const [name, value] of is) {
      if (was.get(name) !== value) {
        changes.push([i, name, value]);
      }
    }
    for (const name of was.keys()) {
      if (!is.has(name)) {
        changes.push([i, name, null]);
      }
    }
  });
  return changes;
}
const manifest = JSON.parse(readFileSync(path.join(sources, 'manifest.webmanifest'), 'utf8'));
// The manifest's description is the page's (the build puts it in).
Object.assign(manifest, { description: unescapeHtml(description) });
writeFileSync(path.join(site, 'manifest.webmanifest'), `${JSON.stringify(manifest, null, 2)}\n`);
mkdirSync(path.join(site, 'locale'), { recursive: true });
for (const language of languages) {
  const tag = language.replace('_', '-');
  const shown = await run(tag);
  if (shown.language !== tag) {
    throw new Error(`the program shows ${shown.language} where the browser asks for ${tag}`);
  }
  for (const control of shown.controls) {
    if (control.kind === 'image') {
      control.picture = { src: `${control.name.toLowerCase()}.png` };
    }
  }
  const drawn = draw(shown, catalogue(language));
  if (JSON.stringify(drawn.sizes) !== JSON.stringify(sizes)) {
    throw new Error(`the window in ${tag} is not the English one's size`);
  }
  const translated = drawn.tr(manifest.description);
  writeFileSync(path.join(site, 'locale', `${language}.js`),
    `dvrFirstWindow(${JSON.stringify({ changes: changesTo(drawn.html), description: translated })});\n`);
  const relative = (url) => `../${url.replace(/^\.\//, '')}`;
  writeFileSync(path.join(site, 'locale', `${language}.webmanifest`), `${JSON.stringify({
    ...manifest, lang: tag, description: translated,
    id: relative(manifest.id), start_url: relative(manifest.start_url),
    scope: relative(manifest.scope),
    icons: manifest.icons.map((icon) => ({ ...icon, src: relative(icon.src) })),
  }, null, 2)}\n`);
}
const fitting = readFileSync(fitScript, 'utf8').replaceAll('</script', '<\\/script');
const built = page
  .replace(languageScript, () => languageScript.replace('data-languages=""',
    `data-languages="${languages.join(' ')}"`))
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
