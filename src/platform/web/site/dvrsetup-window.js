// The settings window as HTML, drawn from the program's description of it. The page draws each
// window the program shows with it; and before the program has even loaded, it draws the window
// of a start without saved settings from the description that the build put into the page, so
// that the window is there at the first paint and the program takes it over when it starts.
'use strict';

window.dvrWindow = (() => {
  const kFace = '"Microsoft Sans Serif", "Liberation Sans", Arial, Helvetica, sans-serif';
  const kNarrowFace = '"Liberation Sans Narrow", "Arial Narrow", "Nimbus Sans Narrow", sans-serif';

  function cssFont(font, face) {
    const family = face || (font.name === 'MS Sans Serif' ? kFace : `"${font.name}", ${kFace}`);
    return `${font.italic ? 'italic ' : ''}${font.bold ? 'bold ' : ''}${font.px}px ${family}`;
  }

  let measure = null;
  function textWidth(font, text) {
    measure ||= document.createElement('canvas').getContext('2d');
    measure.font = cssFont(font);
    return Math.ceil(measure.measureText(text).width);
  }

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

  // The icon's pixels, encoded off the way to the window's first paint; or the picture file the
  // build made of them.
  function picture(icon, img) {
    if (icon.src) {
      img.src = icon.src;
      return;
    }
    const canvas = document.createElement('canvas');
    canvas.width = icon.width;
    canvas.height = icon.height;
    const bytes = Uint8ClampedArray.from(atob(icon.rgba), (ch) => ch.charCodeAt(0));
    canvas.getContext('2d').putImageData(new ImageData(bytes, icon.width, icon.height), 0, 0);
    canvas.toBlob((png) => {
      img.src = URL.createObjectURL(png);
    });
  }

  // `host.run` is the running program that input goes to; none yet, or busy, and input goes
  // nowhere.
  function element(c, host, background) {
    let box;
    let focusable;
    let narrow = false;
    switch (c.kind) {
      case 'label':
        box = document.createElement('span');
        box.textContent = c.text;
        break;
      case 'group':
        box = document.createElement('div');
        box.setAttribute('role', 'radiogroup');
        break;
      case 'radio': {
        box = document.createElement('label');
        focusable = document.createElement('input');
        focusable.type = 'radio';
        focusable.name = c.group;
        focusable.checked = c.checked;
        focusable.addEventListener('change', () => {
          if (focusable.checked) {
            host.run?.call('dvr_check', c.id);
          }
        });
        const caption = document.createElement('span');
        caption.textContent = c.text;
        box.append(focusable, caption);
        break;
      }
      case 'button':
        box = document.createElement('button');
        box.type = 'button';
        box.textContent = c.text;
        // A caption wider than its button (less its border and a little air) takes the narrow
        // face, as on the desktop.
        narrow = textWidth(c.font, c.text) > c.width - 10;
        box.addEventListener('click', () => host.run?.call('dvr_click', c.id));
        break;
      case 'edit':
        box = document.createElement('input');
        box.type = 'text';
        box.readOnly = true;
        box.setAttribute('aria-description', 'The computer\u2019s date and time, each second');
        box.value = c.text;
        box.spellcheck = false;
        break;
      case 'image':
        box = document.createElement('img');
        box.alt = '';
        picture(c.picture, box);
        break;
      default:
        box = document.createElement('div');
    }
    box.classList.add('control', c.kind);
    box.style.left = `${c.left}px`;
    box.style.top = `${c.top}px`;
    if (!(c.kind === 'label' && c.autoSize)) {
      box.style.width = `${c.width}px`;
    }
    box.style.height = `${c.height}px`;
    box.style.font = cssFont(c.font, narrow ? kNarrowFace : undefined);
    box.style.color = c.font.color;
    const opaque = c.kind !== 'label' && c.kind !== 'radio' && c.kind !== 'group' &&
      c.kind !== 'image';
    if (opaque) {
      box.style.background = c.color;
    }
    // The design's colours stay; where a text of them is hard to read, a user who asks for more
    // contrast gets it (dvrsetup.css).
    if (contrast(c.font.color, opaque ? c.color : background) < 4.5) {
      box.dataset.contrast = 'low';
    }
    focusable = focusable || box;
    focusable.id = c.name;
    if (c.kind === 'radio') {
      box.id = `${c.name}-option`;
    }
    if (c.kind === 'label') {
      box.id = c.name;
    }
    return { box, focusable, c };
  }

  // Where the notice names the folder, the page offers to choose one; without the folder API,
  // it says that the files are downloaded and offers to open a saved settings file.
  //   offer: { kind: 'choose' | 'again' | 'another' | 'download', name }
  function offerFolder(client, elements, offer, host) {
    const notice = elements.find((e) => e && e.c.name === 'Label12');
    if (!notice) {
      return null;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'folder-button';
    button.id = 'choose-folder';
    button.textContent = {
      choose: 'Choose the camera\u2019s card\u2026',
      again: `Open ${offer.name} again`,
      another: 'Choose another card\u2026',
      download: 'Open \u201cSave Config.txt\u201d\u2026',
    }[offer.kind];
    if (offer.kind === 'download') {
      notice.box.textContent = offer.name
        ? `Restored from \u201c${offer.name}\u201d; the files are downloaded`
        : 'The files are downloaded';
      const chooser = document.createElement('input');
      chooser.type = 'file';
      chooser.accept = '.txt,text/plain';
      chooser.hidden = true;
      chooser.id = 'open-saved';
      chooser.addEventListener('change', () => {
        if (chooser.files.length === 1) {
          host.run?.openSaved(chooser.files[0]);
        }
      });
      button.addEventListener('click', () => {
        if (host.run && !host.run.busy && !host.run.over) {
          chooser.click();
        }
      });
      client.append(chooser);
    } else {
      button.addEventListener('click', () => host.run?.offerClicked());
    }
    // The offer stands in the notice's place, or beside what the notice says.
    const beside = offer.kind === 'another' || offer.kind === 'download';
    notice.box.hidden = !beside;
    const c = notice.c;
    const left = beside ? c.left + textWidth(c.font, notice.box.textContent) + 12 : c.left;
    client.append(button);
    return { box: button, c: { ...c, left } };
  }

  // Scaled below this, the form's texts and options would be too small to read and to tap, as on
  // a phone; there its parts are stacked in one column instead.
  const kSmallest = 0.75;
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

  // The form's parts one under the other, in the order of its tab stops: it falls into rows with
  // room between them, neighbouring rows that the same gutter divides make one strip, and each
  // strip falls into its columns. A column keeps its own layout, at full size if it is no wider
  // than the widest column of options, scaled down to that width if it is (the heading).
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

  const kAsDesigned = { left: 0, top: 0, x: 0, y: 0, scale: 1 };
  function arrange(drawn, stacked) {
    drawn.stacked = stacked;
    const { width, height } = stacked ? drawn.column : drawn.form;
    drawn.win.style.width = `${width}px`;
    drawn.win.style.height = `${height}px`;
    drawn.client.style.width = `${width - kFrame.width}px`;
    drawn.client.style.height = `${height - kFrame.height}px`;
    // The offer stands in its notice's column, at its own size: it is there to be tapped.
    for (const e of [...drawn.elements, drawn.offerButton]) {
      if (!e || e.c.parent >= 0) {
        continue;
      }
      const { c, box } = e;
      const part = stacked ? drawn.column.parts.get(c.id) : kAsDesigned;
      box.style.left = `${part.x + (c.left - part.left) * part.scale}px`;
      box.style.top = `${part.y + (c.top - part.top) * part.scale}px`;
      const scale = e === drawn.offerButton ? 1 : part.scale;
      box.style.transform = scale < 1 ? `scale(${scale})` : '';
    }
  }

  // A browser window narrower than the form shows the whole form, smaller; or stacked, where that
  // would be too small.
  function fit(drawn) {
    const room = window.innerWidth - 16;
    const stacked = room < drawn.form.width * kSmallest;
    if (stacked !== drawn.stacked) {
      arrange(drawn, stacked);
    }
    const { width, height } = stacked ? drawn.column : drawn.form;
    const scale = Math.min(1, room / width);
    drawn.root.style.transform = scale < 1 ? `scale(${scale})` : '';
    drawn.root.style.width = `${width}px`;
    drawn.root.style.height = scale < 1 ? `${height * scale}px` : '';
  }

  function draw(form, offer, host) {
    document.title = form.caption;
    const scaler = document.createElement('div');
    scaler.className = 'scaler';
    const win = document.createElement('section');
    win.className = 'window';
    win.setAttribute('aria-labelledby', 'window-caption');
    const bar = document.createElement('div');
    bar.className = 'titlebar';
    bar.innerHTML = '<img src="icon-32.png" alt=""><h1 id="window-caption" elementtiming="window"></h1>' +
      '<button type="button" class="close" tabindex="-1" aria-label="Close">\u2715</button>';
    bar.querySelector('h1').textContent = form.caption;
    bar.querySelector('.close').addEventListener('click', () => host.run?.call('dvr_close'));
    const client = document.createElement('div');
    client.className = 'client';
    client.style.background = form.color;
    client.style.font = cssFont(form.font);
    client.style.color = form.font.color;
    win.append(bar, client);
    scaler.append(win);

    const elements = [];
    const parents = new Map();
    for (const c of form.controls) {
      const made = element(c, host, form.color);
      elements[c.id] = made;
      (parents.get(c.parent) || client).append(made.box);
      if (c.kind === 'group') {
        parents.set(c.id, made.box);
      }
    }
    for (const c of form.controls) {
      if (c.kind === 'label' && c.names) {
        const named = elements.find((e) => e && e.c.name === c.names);
        named?.focusable.setAttribute('aria-labelledby', c.name);
      }
    }
    const offerButton = offerFolder(client, elements, offer, host);
    // Input while a handler runs, before the program runs or after it ended, goes nowhere.
    for (const type of ['click', 'mousedown', 'pointerdown', 'keydown', 'keypress', 'dblclick']) {
      scaler.addEventListener(type, (event) => {
        if (!host.run || host.run.busy || host.run.over) {
          event.preventDefault();
          event.stopImmediatePropagation();
        }
      }, true);
    }
    // Arranged as the browser window's width asks, by `fit`; found by it again on a resize.
    const drawn = { root: scaler, win, client, elements, offerButton, form, offer,
      column: stack(form) };
    scaler.dvrDrawn = drawn;
    return drawn;
  }

  // The description of the window of a start without saved settings, as the build wrote it into
  // the page, drawn at once; the program takes it over if it shows the same window.
  let first = null;
  const written = document.getElementById('first-window');
  if (written) {
    const form = JSON.parse(written.textContent);
    const host = { run: null };
    first = { host, drawn: draw(form, { kind: 'choose' }, host) };
    // Not usable until the program takes it over.
    first.drawn.root.inert = true;
    document.getElementById('desk').append(first.drawn.root);
    fit(first.drawn);
    // The clock shows the time from the first paint, in the program's form, until the program
    // takes it over: the window is whole at once.
    const clock = first.drawn.elements.find((e) => e && e.c.kind === 'edit');
    const two = (n) => String(n).padStart(2, '0');
    const tick = () => {
      const now = new Date();
      clock.box.value = `       ${now.getFullYear()}:${two(now.getMonth() + 1)}:` +
        `${two(now.getDate())}  ${two(now.getHours())}:${two(now.getMinutes())}:` +
        `${two(now.getSeconds())}`;
      first.clock = setTimeout(tick, 1000 - (now.getTime() % 1000));
    };
    if (clock) {
      tick();
    }
  }
  window.addEventListener('resize', () => {
    const shown = document.querySelector('#desk > .scaler');
    if (shown && shown.dvrDrawn) {
      fit(shown.dvrDrawn);
    }
  });

  // The same window, but for what its controls show (checks, the clock, which may have ticked
  // meanwhile) and its picture, which the build stored as a file of its own.
  function sameShape(a, b) {
    const shape = (form) => JSON.stringify(form, (key, value) =>
      (['picture', 'text', 'checked'].includes(key) ? undefined : value));
    return shape(a) === shape(b);
  }

  return {
    draw,
    // The window drawn before the program ran, once, if it is the one the program shows now;
    // the program then shows its own checks and texts in it.
    adopt(form, offer, run) {
      clearTimeout(first?.clock);  // taken over or replaced, the program shows the time now
      if (!first || first.taken || offer.kind !== first.drawn.offer.kind ||
          !sameShape(form, first.drawn.form)) {
        return null;
      }
      first.taken = true;
      first.host.run = run;
      first.drawn.root.inert = false;
      return first.drawn;
    },
    fit,
    textWidth,
  };
})();
