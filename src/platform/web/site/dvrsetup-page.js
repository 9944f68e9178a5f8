// The page around the program: it starts a run of dvrsetup on the card's folder, draws the
// window the program describes, hands it the user's input one handler at a time, and gives it the
// folder's files. Each run is an instance of its own, as each start of the desktop program is a
// process of its own.
'use strict';

(() => {
  const desk = document.getElementById('desk');
  // Compiling starts in the page's head, while the rest of it loads.
  const program = window.dvrProgram || WebAssembly.compileStreaming(fetch('dvrsetup.wasm'));
  // Without the folder API (Firefox, Safari, phones) the files are downloaded instead, and a saved
  // settings file is opened with a file chooser.
  const canPickFolders = typeof window.showDirectoryPicker === 'function';
  const kStaleSwap = 60 * 1000;  // a write takes milliseconds; older swap files are leftovers
  const kFace = '"Microsoft Sans Serif", "Liberation Sans", Arial, Helvetica, sans-serif';
  const kNarrowFace = '"Liberation Sans Narrow", "Arial Narrow", "Nimbus Sans Narrow", sans-serif';
  let current = null;

  function cssFont(font, face) {
    const family = face || (font.name === 'MS Sans Serif' ? kFace : `"${font.name}", ${kFace}`);
    return `${font.italic ? 'italic ' : ''}${font.bold ? 'bold ' : ''}${font.px}px ${family}`;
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

  // What went wrong with the folder, in the user's words.
  function reason(error) {
    switch (error && error.name) {
      case 'NotAllowedError':
        return 'The browser was not allowed to write into the folder';
      case 'NoModificationAllowedError':
        return 'The card or folder is write-protected';
      case 'QuotaExceededError':
        return 'The card is full';
      case 'NotFoundError':
        return 'The folder is no longer there (was the card taken out?)';
      case 'InvalidStateError':
        return 'The folder changed while it was written (was the card taken out?)';
      case 'TypeMismatchError':
        return 'Something that is no file has that name';
      case 'SecurityError':
        return 'The browser does not allow writing into this folder';
      case 'NotReadableError':
        return 'The file could not be read (was the card taken out?)';
      default:
        return (error && error.message) || 'The file could not be written';
    }
  }

  // The folder last chosen, for the next visit.
  function folders(mode, use) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('dvrsetup', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('folders');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const transaction = open.result.transaction('folders', mode);
        const request = use(transaction.objectStore('folders'));
        transaction.oncomplete = () => {
          open.result.close();
          resolve(request.result);
        };
        transaction.onerror = () => reject(transaction.error);
      };
    });
  }
  const remember = (folder) => folders('readwrite', (store) => store.put(folder, 'card')).catch(() => {});
  const recall = () => folders('readonly', (store) => store.get('card')).catch(() => undefined);

  async function pickFolder() {
    const folder = await window.showDirectoryPicker({ id: 'camera-card', mode: 'readwrite' });
    remember(folder);
    return folder;
  }

  async function mayWrite(folder, ask) {
    const mode = { mode: 'readwrite' };
    if ((await folder.queryPermission(mode)) === 'granted') {
      return true;
    }
    return ask && (await folder.requestPermission(mode)) === 'granted';
  }

  // Choosing a folder is starting the program in it. The folder may still be on its way (a
  // promise): the program starts meanwhile and waits for it at its first look into the folder.
  function start(folder, remembered, chosenFile) {
    if (current) {
      current.stop();
    }
    document.getElementById('ended').hidden = true;
    current = new Run(folder, remembered, chosenFile);
    current.start();
  }

  class Run {
    constructor(folder, remembered, chosenFile) {
      this.chosenFile = chosenFile || null;  // a saved settings file, where folders cannot be
      this.folder = null;
      this.remembered = null;
      this.folderKnown = Promise.all([folder, remembered]).then(([known, last]) => {
        this.folder = known || null;
        this.remembered = last || null;
      });
      this.written = [];
      this.timers = new Map();
      this.elements = [];
      this.busy = true;  // until the window is shown: start-up is the program's first handler
      this.over = false;
      this.reading = null;
      this.readFailure = '';
    }

    async start() {
      const compiled = await program;
      if (this.over) {
        return;
      }
      this.module = await createDvrsetup({
        dvr: this,
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(compiled, imports).then((instance) => done(instance));
          return {};
        },
      });
    }

    stop() {
      this.over = true;
      for (const timer of this.timers.values()) {
        clearTimeout(timer);
      }
      this.timers.clear();
      if (this.root) {
        this.root.remove();
      }
    }

    // One handler at a time: while one waits for the card, input goes nowhere.
    async call(name, ...args) {
      if (this.busy || this.over) {
        return;
      }
      this.busy = true;
      this.folderRefused = null;
      this.root.classList.add('busy');
      this.root.setAttribute('aria-busy', 'true');
      try {
        await this.module.ccall(name, null, args.map(() => 'number'), args, { async: true });
      } finally {
        this.busy = false;
        if (this.root) {
          this.root.classList.remove('busy');
          this.root.removeAttribute('aria-busy');
        }
      }
    }

    // --- the window

    showWindow(form) {
      document.title = form.caption;
      const scaler = document.createElement('div');
      scaler.className = 'scaler';
      const win = document.createElement('section');
      win.className = 'window';
      win.style.width = `${form.width}px`;
      win.style.height = `${form.height}px`;
      win.setAttribute('aria-labelledby', 'window-caption');
      const bar = document.createElement('div');
      bar.className = 'titlebar';
      bar.innerHTML = '<img src="icon-32.png" alt=""><h1 id="window-caption" elementtiming="window"></h1>' +
        '<button type="button" class="close" tabindex="-1" aria-label="Close">\u2715</button>';
      bar.querySelector('h1').textContent = form.caption;
      bar.querySelector('.close').addEventListener('click', () => this.call('dvr_close'));
      const client = document.createElement('div');
      client.className = 'client';
      client.style.width = `${form.width - 16}px`;
      client.style.height = `${form.height - 39}px`;
      client.style.background = form.color;
      this.background = form.color;
      client.style.font = cssFont(form.font);
      client.style.color = form.font.color;
      win.append(bar, client);
      scaler.append(win);
      this.root = scaler;
      this.width = form.width;
      this.height = form.height;

      const parents = new Map();
      for (const c of form.controls) {
        const element = this.element(c);
        this.elements[c.id] = element;
        (parents.get(c.parent) || client).append(element.box);
        if (c.kind === 'group') {
          parents.set(c.id, element.box);
        }
      }
      for (const c of form.controls) {
        if (c.kind === 'label' && c.names) {
          const named = this.elements.find((e) => e && e.name === c.names);
          if (named) {
            named.focusable.setAttribute('aria-labelledby', `${c.name}`);
          }
        }
      }
      this.offerFolder(client);
      // Input while a handler runs, or after the program ended, goes nowhere.
      for (const type of ['click', 'mousedown', 'pointerdown', 'keydown', 'keypress', 'dblclick']) {
        scaler.addEventListener(type, (event) => {
          if (this.busy || this.over) {
            event.preventDefault();
            event.stopImmediatePropagation();
          }
        }, true);
      }
      desk.replaceChildren(scaler);
      this.fit();
      window.addEventListener('resize', () => this.fit());
      this.busy = false;
    }

    // A browser window narrower than the form shows the whole form, smaller.
    fit() {
      if (!this.root || this.over) {
        return;
      }
      // The window's width, not the laid-out page's: asking for that would lay the page out now.
      const room = window.innerWidth - 16;
      const scale = Math.min(1, room / this.width);
      this.root.style.transform = scale < 1 ? `scale(${scale})` : '';
      this.root.style.width = `${this.width}px`;
      this.root.style.height = scale < 1 ? `${this.height * scale}px` : '';
    }

    // A caption wider than its button (less its border and a little air) takes the narrow face,
    // as on the desktop.
    fitsCaption(c) {
      return this.textWidth(c.font, c.text) <= c.width - 10;
    }

    element(c) {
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
              this.call('dvr_check', c.id);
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
          narrow = !this.fitsCaption(c);
          box.addEventListener('click', () => this.call('dvr_click', c.id));
          break;
        case 'edit':
          box = document.createElement('input');
          box.type = 'text';
          box.readOnly = true;
          box.setAttribute('aria-description', 'The computer\u2019s date and time, each second');
          box.value = c.text;
          box.spellcheck = false;
          break;
        case 'image': {
          box = document.createElement('img');
          box.alt = '';
          this.picture(c.picture, box);
          break;
        }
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
      if (contrast(c.font.color, opaque ? c.color : this.background) < 4.5) {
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
      return { box, focusable, kind: c.kind, name: c.name };
    }

    // The icon's pixels, encoded off the way to the window's first paint.
    picture(icon, img) {
      const canvas = document.createElement('canvas');
      canvas.width = icon.width;
      canvas.height = icon.height;
      const bytes = Uint8ClampedArray.from(atob(icon.rgba), (ch) => ch.charCodeAt(0));
      canvas.getContext('2d').putImageData(new ImageData(bytes, icon.width, icon.height), 0, 0);
      canvas.toBlob((png) => {
        img.src = URL.createObjectURL(png);
      });
    }

    // Where the notice names the folder, the page offers to choose one; without the folder API,
    // it says that the files are downloaded and offers to open a saved settings file.
    offerFolder(client) {
      const notice = this.elements.find((e) => e && e.name === 'Label12');
      if (!notice) {
        return;
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'folder-button';
      button.id = 'choose-folder';
      button.style.top = notice.box.style.top;
      if (!canPickFolders) {
        notice.box.textContent = this.chosenFile
          ? `Restored from \u201c${this.chosenFile.name}\u201d; the files are downloaded`
          : 'The files are downloaded';
        button.textContent = 'Open \u201cSave Config.txt\u201d\u2026';
        const chooser = document.createElement('input');
        chooser.type = 'file';
        chooser.accept = '.txt,text/plain';
        chooser.hidden = true;
        chooser.id = 'open-saved';
        chooser.addEventListener('change', () => {
          if (chooser.files.length === 1) {
            start(null, null, chooser.files[0]);
          }
        });
        button.addEventListener('click', () => {
          if (!this.busy && !this.over) {
            chooser.click();
          }
        });
        client.append(chooser);
      } else if (this.folder) {
        button.textContent = 'Choose another card\u2026';
      } else if (this.remembered) {
        button.textContent = `Open ${this.remembered.name} again`;
      } else {
        button.textContent = 'Choose the camera\u2019s card\u2026';
      }
      if (this.folder || !canPickFolders) {
        requestAnimationFrame(() => {
          button.style.left = `${notice.box.offsetLeft + notice.box.offsetWidth + 12}px`;
        });
      } else {
        notice.box.hidden = true;
        button.style.left = notice.box.style.left;
      }
      if (canPickFolders) {
        button.addEventListener('click', async () => {
          if (this.busy || this.over) {
            return;
          }
          try {
            if (!this.folder && this.remembered && (await mayWrite(this.remembered, true))) {
              start(this.remembered);
            } else {
              start(await pickFolder());
            }
          } catch (error) {
            if (error.name !== 'AbortError') {
              this.errorBox('DVR Setup', `The folder could not be opened: ${reason(error)}.`);
            }
          }
        });
      }
      client.append(button);
    }

    refresh(id, checked, text) {
      const element = this.elements[id];
      if (!element) {
        return;
      }
      switch (element.kind) {
        case 'radio':
          element.focusable.checked = checked;
          break;
        case 'edit':
          element.box.value = text;
          break;
        case 'image':
          break;
        default:
          element.box.textContent = text;
      }
    }

    focus(id) {
      if (this.elements[id]) {
        this.elements[id].focusable.focus();
      }
    }

    setTimeout(id, delay) {
      this.timers.set(id, setTimeout(() => {
        if (!this.over) {
          this.module._dvr_tick(id);
        }
      }, delay));
    }

    clearTimeout(id) {
      clearTimeout(this.timers.get(id));
      this.timers.delete(id);
    }

    textWidth(font, text) {
      const context = (this.measure ||= document.createElement('canvas').getContext('2d'));
      context.font = cssFont(font);
      return Math.ceil(context.measureText(text).width);
    }

    // The standard error box: modal, and the only thing that takes input while it is open.
    errorBox(title, text) {
      const box = document.getElementById('error-box');
      document.getElementById('error-title').textContent = title;
      document.getElementById('error-text').textContent = text;
      return new Promise((resolve) => {
        box.addEventListener('close', () => resolve(), { once: true });
        box.showModal();
        document.getElementById('error-ok').focus();
      });
    }

    // The window closed: the program has ended. A page cannot close its tab, so it says what
    // happened.
    ended() {
      const written = this.written;
      const folder = this.folder ? this.folder.name : 'the folder';
      this.stop();
      const title = document.getElementById('ended-title');
      const text = document.getElementById('ended-text');
      const card = document.getElementById('ended-card');
      if (written.length > 0) {
        const at = written[written.length - 1].at;
        const names = written.map((w) => `\u201c${w.name}\u201d`).join(', ');
        const were = written.length === 1 ? 'was' : 'were';
        const when = `at ${at.toLocaleTimeString()} on ${at.toLocaleDateString()}`;
        title.textContent = canPickFolders ? 'The camera\u2019s card is ready' : 'The files are ready';
        if (canPickFolders) {
          text.textContent = `${names} ${were} written into ${folder} ${when}.`;
          card.textContent = 'You can take the card out and put it into the camera.';
        } else {
          text.textContent = `${names} ${were} downloaded ${when}.`;
          card.textContent = 'Copy them into the top folder of the camera\u2019s memory card, ' +
            'soon: the camera sets its clock from \u201csettime.txt\u201d.';
        }
      } else {
        title.textContent = 'DVR Setup has closed';
        text.textContent = 'Nothing was written.';
        card.textContent = '';
      }
      document.title = 'DVR Setup';
      document.getElementById('ended').hidden = false;
      // Focus on the heading: a screen reader reads what happened.
      title.focus();
    }

    // --- the folder's files

    folderName() {
      return this.folder ? this.folder.name : '';
    }

    async fileExists(name) {
      await this.folderKnown;
      if (!canPickFolders) {
        return name === 'Save Config.txt' && this.chosenFile !== null;
      }
      if (!this.folder) {
        return false;
      }
      try {
        await this.folder.getFileHandle(name);
        return true;
      } catch (error) {
        // A folder of that name is no file; a file that cannot be reached is, and reading it
        // will say so.
        return error.name !== 'NotFoundError' && error.name !== 'TypeMismatchError';
      }
    }

    async openForReading(name) {
      await this.folderKnown;
      try {
        const file = canPickFolders ? await (await this.folder.getFileHandle(name)).getFile()
          : this.chosenFile;
        this.reading = { file, offset: 0 };
        return null;
      } catch (error) {
        this.reading = null;
        return reason(error);
      }
    }

    async readChunk(size) {
      try {
        const { file, offset } = this.reading;
        const chunk = new Uint8Array(await file.slice(offset, offset + size).arrayBuffer());
        this.reading.offset += chunk.length;
        return chunk;
      } catch (error) {
        this.readFailure = reason(error);
        return null;
      }
    }

    readError() {
      return this.readFailure;
    }

    // The folder to write into; without one, the first file of a press asks for it.
    async writableFolder() {
      await this.folderKnown;
      if (this.folderRefused) {
        return this.folderRefused;
      }
      try {
        if (!this.folder) {
          if (!canPickFolders) {
            throw new DOMException('This browser cannot write into a folder', 'SecurityError');
          }
          this.folder = await pickFolder();
        }
        if (!(await mayWrite(this.folder, true))) {
          throw new DOMException('refused', 'NotAllowedError');
        }
        return this.folder;
      } catch (error) {
        this.folderRefused = error.name === 'AbortError' ? 'No folder was chosen' : reason(error);
        return this.folderRefused;
      }
    }

    // A download is the whole file under its name, or nothing.
    download(name, bytes) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
      link.download = name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60 * 1000);
      this.written.push({ name, at: new Date() });
      return null;
    }

    // Swap files that a browser killed in the middle of a write left beside the file.
    async removeStaleSwaps(folder, name) {
      const ours = (entry) => entry === `${name}.crswap` ||
        (entry.startsWith(`${name}.`) && /^\.\d+\.crswap$/.test(entry.slice(name.length)));
      try {
        for await (const [entry, handle] of folder.entries()) {
          if (handle.kind === 'file' && ours(entry)) {
            const file = await handle.getFile();
            if (Date.now() - file.lastModified >= kStaleSwap) {
              await folder.removeEntry(entry);
            }
          }
        }
      } catch (error) {
        // The write itself will say what is wrong with the folder.
      }
    }

    // The file replaced whole or not at all: the browser writes into a swap file and moves it
    // over the file only on close; anything else leaves the file as it was.
    async replaceFile(name, bytes) {
      if (!canPickFolders) {
        return this.download(name, bytes);
      }
      const folder = await this.writableFolder();
      if (typeof folder === 'string') {
        return folder;
      }
      await this.removeStaleSwaps(folder, name);
      let created = false;
      let writable = null;
      try {
        let handle;
        try {
          handle = await folder.getFileHandle(name);
        } catch (error) {
          if (error.name !== 'NotFoundError') {
            throw error;
          }
          handle = await folder.getFileHandle(name, { create: true });
          created = true;
        }
        writable = await handle.createWritable();
        await writable.write(bytes);
        await writable.close();
        writable = null;
        this.written.push({ name, at: new Date() });
        return null;
      } catch (error) {
        if (writable) {
          await writable.abort().catch(() => {});
        }
        if (created) {
          await folder.removeEntry(name).catch(() => {});
        }
        return reason(error);
      }
    }
  }

  // A folder dropped onto the page is a folder chosen.
  document.addEventListener('dragover', (event) => {
    if (canPickFolders && (!current || !current.busy)) {
      event.preventDefault();
    }
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    if (!canPickFolders || (current && current.busy)) {
      return;
    }
    const item = [...event.dataTransfer.items].find((i) => i.kind === 'file');
    const handle = item && item.getAsFileSystemHandle ? await item.getAsFileSystemHandle() : null;
    if (!handle || handle.kind !== 'directory') {
      return;
    }
    remember(handle);
    // Reading comes with the drop; writing is asked for now, or again at the first write.
    await mayWrite(handle, true).catch(() => false);
    start(handle);
  });

  document.getElementById('start-again').addEventListener('click', () => {
    start(current && current.folder, current && current.remembered, current && current.chosenFile);
  });

  // Offline and installable: the service worker stores this version's files. A new version is
  // offered once it is stored whole, and loaded only when the user says so.
  function offerUpdates() {
    if (!('serviceWorker' in navigator)) {
      return;
    }
    let reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (reloading) {
        location.reload();
      }
    });
    navigator.serviceWorker.register('sw.js').then((registration) => {
      const offer = () => {
        const waiting = registration.waiting;
        if (!waiting || !navigator.serviceWorker.controller || document.getElementById('update')) {
          return;
        }
        const bar = document.createElement('div');
        bar.id = 'update';
        bar.className = 'update';
        bar.setAttribute('role', 'status');
        bar.textContent = 'A new version of DVR Setup is ready. ';
        const load = document.createElement('button');
        load.type = 'button';
        load.textContent = 'Load it';
        load.addEventListener('click', () => {
          if (current && current.busy) {
            return;
          }
          reloading = true;
          waiting.postMessage('take-over');
        });
        bar.append(load);
        document.body.prepend(bar);
      };
      offer();
      registration.addEventListener('updatefound', () => {
        const installing = registration.installing;
        installing?.addEventListener('statechange', () => {
          if (installing.state === 'installed') {
            offer();
          }
        });
      });
    }).catch(() => {});
  }
  window.addEventListener('load', () => setTimeout(offerUpdates, 0));

  // The folder of the last visit, where the browser still lets the page write into it.
  const remembered = canPickFolders ? recall() : Promise.resolve(undefined);
  start(remembered.then(async (folder) =>
    (folder && (await mayWrite(folder, false).catch(() => false)) ? folder : null)), remembered);
})();
