// The settings window as HTML, from the program's description of it. The page draws each window
// the program shows with it; the build draws with it the window of a start without saved
// settings into the page itself, so that the window is there at the first paint, and the program
// takes that one over when it starts. dvrsetup-fit.js fits each to the browser.
'use strict';

window.dvrWindow = (() => {
  // The page's texts in its language: the program's catalogue, keyed by the English as the
  // program's are, read as the program reads it (a compiled gettext catalogue).
  let messages = new Map();
  function readCatalogue(bytes) {
    const found = new Map();
    try {
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const little = view.getUint32(0, true) === 0x950412de;
      if (!little && view.getUint32(0, false) !== 0x950412de) {
        return found;
      }
      const word = (at) => view.getUint32(at, little);
      const decoder = new TextDecoder('utf-8', { fatal: true });
      const text = (table, i) => {
        const [length, offset] = [word(table + i * 8), word(table + i * 8 + 4)];
        if (offset + length >= bytes.length) {
          throw new RangeError('outside the catalogue');
        }
        return decoder.decode(bytes.subarray(offset, offset + length));
      };
      for (let i = 0; i < word(8); ++i) {
        const [english, translated] = [text(word(12), i), text(word(16), i)];
        // The header (the empty key) and plural forms (a NUL in the key) are not looked up.
        if (english && !english.includes('\0') && translated) {
          found.set(english, translated);
        }
      }
      return found;
    } catch {
      return new Map();  // a broken catalogue: English, as the program does
    }
  }
  // `english` in the language in use, or itself.
  const tr = (english) => messages.get(english) ?? english;
  // A translated pattern filled as the program's Format fills one: "%s" the next argument, "%2$s"
  // the second, "%%" a percent sign.
  function format(pattern, ...args) {
    let next = 0;
    return pattern.replace(/%(?:([1-9])\$)?([s%])/g, (whole, position, kind) => {
      if (kind === '%') {
        return position ? whole : '%';
      }
      const value = args[position ? Number(position) - 1 : next++];
      return value === undefined ? whole : String(value);
    });
  }

  // The layout's face, then faces for the scripts it lacks, in the language's own order (the
  // CSS's --face); canvas measures in the same list.
  const kFace = 'var(--face)';
  let faces = null;
  function cssFont(font, forCanvas = false) {
    let face = kFace;
    if (forCanvas) {
      faces ||= getComputedStyle(document.documentElement).getPropertyValue('--face').trim() ||
        'sans-serif';
      face = faces;
    }
    const family = font.name === 'MS Sans Serif' ? face : `"${font.name}", ${face}`;
    return `${font.italic ? 'italic ' : ''}${font.bold ? 'bold ' : ''}${font.px}px ${family}`;
  }

  const escape = (text) => String(text).replace(/[&<>"]/g, (ch) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[ch]);
  const attributes = (list) => Object.entries(list)
    .filter(([, value]) => value !== undefined && value !== false)
    .map(([name, value]) => (value === true ? ` ${name}` : ` ${name}="${escape(value)}"`)).join('');
  const styles = (list) => Object.entries(list).filter(([, value]) => value !== undefined)
    .map(([name, value]) => `${name}:${value}`).join(';');

  // WCAG's contrast of two colours, where both are known; the system's colours are what the
  // browser makes of them, taken as its light theme's.
  const kSystemColours = { ButtonFace: 'rgb(240,240,240)', Canvas: 'rgb(255,255,255)',
    CanvasText: 'rgb(0,0,0)' };
  function luminance(colour) {
    const m = /^rgb\((\d+),(\d+),(\d+)\)$/.exec(kSystemColours[colour] || colour);
    if (!m) {
      return null;
    }
    const [r, g, b] = m.slice(1).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }
  function contrast(a, b) {
    const [x, y] = [luminance(a), luminance(b)];
    return x === null || y === null ? Infinity : (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }

  const kGutter = 24;  // the least room between two columns of the form
  const kMargin = 16;  // around the stacked parts, and between them
  const kFrame = { width: 16, height: 39 };  // the window's borders and title bar

  // Groups of items whose extents overlap, or come nearer than `gap`, in order.
  function runs(items, start, end, gap) {
    const found = [];
    for (const item of [...items].sort((a, b) => start(a) - start(b))) {
      const last = found.at(-1);
      if (last && start(item) < last.end + gap) {
        last.items.push(item);
        last.end = Math.max(last.end, end(item));
      } else {
        found.push({ items: [item], end: end(item) });
      }
    }
    return found.map((run) => run.items);
  }

  // Runs side by side, where gutters divide the controls.
  const columnsOf = (controls) => runs(controls, (c) => c.left, (c) => c.left + c.width, kGutter);

  // The form's parts one under the other, for a browser window too narrow for the form (on a
  // phone), in the order of its tab stops: it falls into rows with room between them,
  // neighbouring rows that the same gutter divides make one strip, and each strip falls into its
  // columns. A column keeps its own layout, at full size if it is no wider than the widest column
  // of options, scaled down to that width if it is (the heading).
  function stack(form) {
    const strips = [];
    for (const row of runs(form.controls.filter((c) => c.parent < 0), (c) => c.top,
      (c) => c.top + c.height, 1)) {
      const last = strips.at(-1);
      if (last && columnsOf([...last, ...row]).length > 1) {
        last.push(...row);
      } else {
        strips.push(row);
      }
    }
    const columns = strips.flatMap(columnsOf).map((controls) => {
      const left = Math.min(...controls.map((c) => c.left));
      const top = Math.min(...controls.map((c) => c.top));
      return {
        controls, left, top,
        width: Math.max(...controls.map((c) => c.left + c.width)) - left,
        height: Math.max(...controls.map((c) => c.top + c.height)) - top,
        options: controls.some((c) => c.kind === 'group'),
      };
    });
    const widest = (list) => Math.max(...list.map((column) => column.width));
    const width = widest(columns.some((column) => column.options) ?
      columns.filter((column) => column.options) : columns);
    const parts = new Map();  // each control's column: where it goes and at what scale
    let y = columns[0].top;
    for (const column of columns) {
      const part = { left: column.left, top: column.top, x: kMargin, y,
        scale: Math.min(1, width / column.width) };
      for (const c of column.controls) {
        parts.set(c.id, part);
      }
      y += column.height * part.scale + kMargin;
    }
    return { parts, width: width + 2 * kMargin + kFrame.width, height: y + kFrame.height };
  }

  // Where a control stands, as designed and stacked (dvrsetup.css picks one); the offer keeps its
  // size when stacked, as it is there to be tapped.
  function place(left, top, part, scaled = true) {
    const at = { '--x': `${left}px`, '--y': `${top}px` };
    if (part) {
      at['--sx'] = `${part.x + (left - part.left) * part.scale}px`;
      at['--sy'] = `${part.y + (top - part.top) * part.scale}px`;
      if (scaled && part.scale < 1) {
        at['--st'] = `scale(${part.scale})`;
      }
    }
    return at;
  }

  function control(c, form, column, labelledBy, inner, hidden = false) {
    const opaque = c.kind !== 'label' && c.kind !== 'radio' && c.kind !== 'group' &&
      c.kind !== 'image';
    const style = styles({
      ...place(c.left, c.top, c.parent < 0 ? column.parts.get(c.id) : undefined),
      width: c.kind === 'label' && c.autoSize ? undefined : `${c.width}px`,
      height: `${c.height}px`,
      font: cssFont(c.font),
      color: c.font.color,
      background: opaque ? c.color : undefined,
    });
    const common = {
      class: `control ${c.kind}`, style, hidden,
      // The design's colours stay; where a text of them is hard to read, a user who asks for
      // more contrast gets it (dvrsetup.css).
      'data-contrast': contrast(c.font.color, opaque ? c.color : form.color) < 4.5 ? 'low' :
        undefined,
    };
    const own = { id: c.name, 'aria-labelledby': labelledBy.get(c.name) };
    switch (c.kind) {
      case 'label':
        return `<span${attributes({ ...common, ...own })}>${escape(c.text)}</span>`;
      case 'group':
        return `<div${attributes({ ...common, ...own, role: 'radiogroup' })}>${inner}</div>`;
      case 'radio':
        return `<label${attributes({ ...common, id: `${c.name}-option` })}><input${attributes({
          type: 'radio', name: c.group, checked: c.checked, ...own })}><span>${escape(c.text)}` +
          '</span></label>';
      case 'button':
        return `<button${attributes({ ...common, ...own, type: 'button' })}>${escape(c.text)}` +
          '</button>';
      case 'edit':
        return `<input${attributes({ ...common, ...own, type: 'text', readonly: true,
          'aria-description': tr('The computer\u2019s date and time, each second'),
          spellcheck: 'false', value: c.text })}>`;
      case 'image':
        return `<img${attributes({ ...common, ...own, alt: '', src: c.picture.src })}>`;
      default:
        return `<div${attributes({ ...common, ...own })}>${inner}</div>`;
    }
  }

  // Where the notice names the folder, the page offers to choose one; without the folder API,
  // it says that the files are downloaded and offers to open a saved settings file.
  //   offer: { kind: 'choose' | 'again' | 'another' | 'download', name }
  function offerFolder(form, column, offer, textWidth) {
    const notice = form.controls.find((c) => c.name === 'Label12');
    if (!notice) {
      return { html: '' };
    }
    // The folder chooser's offers are the program's own (src/ui/folder_choice.h).
    const caption = {
      choose: tr('Choose the camera\u2019s card\u2026'),
      // TRANSLATORS: a button; %s is the name of the folder chosen at the last visit.
      again: format(tr('Open %s again'), offer.name),
      another: tr('Choose another card\u2026'),
      // TRANSLATORS: a button that opens a file chooser; %s is the file's name, which stays.
      download: format(tr('Open %s\u2026'), '\u201cSave Config.txt\u201d'),
    }[offer.kind];
    let text = notice.text;
    if (offer.kind === 'download') {
      // TRANSLATORS: %s is the name of the settings file the window was restored from.
      text = offer.name ? format(tr('Restored from %s; the files are downloaded'),
        `\u201c${offer.name}\u201d`) : tr('The files are downloaded');
    }
    // The offer stands in the notice's place, or beside what the notice says.
    const beside = offer.kind === 'another' || offer.kind === 'download';
    const left = beside ? notice.left + textWidth(notice.font, text) + 12 : notice.left;
    const button = `<button${attributes({ type: 'button', class: 'folder-button',
      id: 'choose-folder',
      style: styles(place(left, notice.top, column.parts.get(notice.id), false)) })}>` +
      `${escape(caption)}</button>`;
    const chooser = offer.kind === 'download' ?
      '<input type="file" accept=".txt,text/plain" hidden id="open-saved">' : '';
    return { notice: { ...notice, text }, hidden: !beside, html: chooser + button };
  }

  // A short digest of the window's shape: all but what its controls show (checks, the clock,
  // which may have ticked meanwhile) and its picture, which the build stored as a file of its own.
  function shapeOf(form) {
    const text = JSON.stringify(form, (key, value) =>
      (['picture', 'text', 'checked'].includes(key) ? undefined : value));
    let hash = 0x811c9dc5;
    for (let i = 0; i < text.length; ++i) {
      hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
    }
    return `${text.length}-${(hash >>> 0).toString(16)}`;
  }

  // The whole window as HTML, and its sizes, whole and stacked, for dvrsetup-fit.js.
  // `textWidth(font, text)` measures in the browser's fonts; the first window, drawn at the build,
  // needs none.
  function markup(form, offer, { textWidth, first = false } = {}) {
    const column = stack(form);
    const offered = offerFolder(form, column, offer, textWidth);
    const labelledBy = new Map(form.controls.filter((c) => c.kind === 'label' && c.names)
      .map((c) => [c.names, c.name]));
    const children = new Map();
    for (const c of form.controls) {
      children.set(c.parent, [...(children.get(c.parent) || []), c]);
    }
    const draw = (parent) => (children.get(parent) || []).map((c) => {
      if (c.name === offered.notice?.name) {
        return control(offered.notice, form, column, labelledBy, '', offered.hidden);
      }
      return control(c, form, column, labelledBy, draw(c.id));
    }).join('');
    const html = `<div${attributes({ class: 'scaler', inert: first,
      'data-controls': first ? form.controls.length : undefined,
      'data-offer': first ? offer.kind : undefined,
      'data-shape': first ? shapeOf(form) : undefined })}>` +
      `<section${attributes({ class: 'window', 'aria-labelledby': 'window-caption',
        style: styles({ '--w': `${form.width}px`, '--h': `${form.height}px`,
          '--sw': `${column.width}px`, '--sh': `${column.height}px` }) })}>` +
      '<div class="titlebar"><img src="icon-32.png" alt="">' +
      `<h1 id="window-caption" elementtiming="window">${escape(form.caption)}</h1>` +
      `<button type="button" class="close" tabindex="-1" aria-label="${escape(tr('Close'))}">` +
      '\u2715</button></div>' +
      `<div${attributes({ class: 'client', style: styles({ background: form.color,
        font: cssFont(form.font), color: form.font.color }) })}>${draw(-1)}${offered.html}</div>` +
      '</section></div>';
    const sizes = { form: [form.width, form.height], column: [column.width, column.height] };
    return { html, sizes };
  }

  // The icon's pixels, encoded off the way to the window's first paint.
  function picture(icon, img) {
    const canvas = document.createElement('canvas');
    canvas.width = icon.width;
    canvas.height = icon.height;
    const text = atob(icon.rgba);
    const bytes = new Uint8ClampedArray(text.length);
    for (let i = 0; i < text.length; ++i) {
      bytes[i] = text.charCodeAt(i);
    }
    canvas.getContext('2d').putImageData(new ImageData(bytes, icon.width, icon.height), 0, 0);
    canvas.toBlob((png) => {
      img.src = URL.createObjectURL(png);
    });
  }

  // The drawn window's controls and their input, which goes to `run`, the running program; while
  // it ignores input, input goes nowhere.
  function wire(root, form, offer, run) {
    const byId = new Map([...root.querySelectorAll('[id]')].map((e) => [e.id, e]));
    const elements = [];
    for (const c of form.controls) {
      const focusable = byId.get(c.name);
      const box = c.kind === 'radio' ? byId.get(`${c.name}-option`) : focusable;
      elements[c.id] = { box, focusable, c };
      if (c.kind === 'radio') {
        focusable.addEventListener('change', () => {
          if (focusable.checked) {
            run.call('dvr_check', c.id);
          }
        });
      } else if (c.kind === 'button') {
        box.addEventListener('click', () => run.call('dvr_click', c.id));
      } else if (c.kind === 'image' && !box.hasAttribute('src')) {
        picture(c.picture, box);  // the build's picture file, where drawn at the build
      }
    }
    root.querySelector('.close').addEventListener('click', () => run.call('dvr_close'));
    const chooser = byId.get('open-saved');
    chooser?.addEventListener('change', () => {
      if (chooser.files.length === 1) {
        run.openSaved(chooser.files[0]);
      }
    });
    byId.get('choose-folder')?.addEventListener('click', () => {
      if (offer.kind !== 'download') {
        run.offerClicked();
      } else if (!run.busy) {
        chooser.click();
      }
    });
    // Input while a handler waits, before the window is shown or after the program ended, goes
    // nowhere.
    for (const type of ['click', 'mousedown', 'pointerdown', 'keydown', 'keypress', 'dblclick']) {
      root.addEventListener(type, (event) => {
        if (run.ignoresInput) {
          event.preventDefault();
          event.stopImmediatePropagation();
        }
      }, true);
    }
    return { root, elements };
  }

  // In the browser's fonts, for the program and for the offer's place beside the notice.
  let measure = null;
  function textWidth(font, text) {
    measure ||= document.createElement('canvas').getContext('2d');
    measure.font = cssFont(font, true);
    return Math.ceil(measure.measureText(text).width);
  }

  let firstTaken = false;
  return {
    tr,
    format,
    // The catalogue the program uses (its bytes), for the page's own texts.
    useCatalogue(bytes) {
      messages = bytes ? readCatalogue(bytes) : new Map();
    },
    markup,
    draw(form, offer, run) {
      document.title = form.caption;
      const template = document.createElement('template');
      const { html, sizes } = markup(form, offer, { textWidth });
      template.innerHTML = html;
      return { ...wire(template.content.firstElementChild, form, offer, run), sizes };
    },
    // The window the build drew into the page, once, if it is the one the program shows now;
    // the program then shows its own checks and texts in it.
    adopt(form, offer, run) {
      window.dvrFit.stopClock();  // taken over or replaced, the program shows the time now
      const root = document.querySelector('#desk > .scaler[data-shape]');
      if (firstTaken || !root || root.dataset.offer !== offer.kind ||
          root.dataset.shape !== shapeOf(form)) {
        return null;
      }
      firstTaken = true;
      const drawn = wire(root, form, offer, run);
      root.inert = false;
      return drawn;
    },
    show: (drawn) => window.dvrFit.show(drawn.sizes, drawn.root),
    textWidth,
  };
})();
