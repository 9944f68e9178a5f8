// The page around the program: it starts a run of dvrsetup on the card's folder, draws the
// window the program describes, hands it the user's input one handler at a time, and gives it the
// folder's files. Each run is a worker of its own (dvrsetup-worker.js), as each start of the
// desktop program is a process of its own.
'use strict';

(() => {
  const { tr, format } = window.dvrWindow;
  const kName = 'DVR Setup';  // the product's name, the same in every language
  const desk = document.getElementById('desk');
  // Without the folder API (Firefox, Safari, phones) the files are downloaded instead, and a saved
  // settings file is opened with a file chooser.
  const canPickFolders = typeof window.showDirectoryPicker === 'function';
  const kStaleSwap = 60 * 1000;  // a write takes milliseconds; older swap files are leftovers
  // What a run's program tells the page, and what it asks of it (dvrsetup-worker.js).
  const kTold = new Set(['showWindow', 'refresh', 'focus', 'ended']);
  const kAsked = new Set(['catalogue', 'textWidth', 'errorBox', 'folderName', 'fileExists',
    'openForReading', 'readChunk', 'readError', 'replaceFile']);
  let current = null;

  // The catalogues the page has (dvrsetup-language.js), each fetched once, when the program asks
  // for it at its start; the one the page chose is on its way already. The page's own texts are
  // in the language the program shows.
  const language = window.dvrLanguage || { name: 'en', available: [] };
  const catalogues = new Map();
  function catalogue(name) {
    if (!language.available.includes(name)) {
      return Promise.resolve(null);
    }
    if (!catalogues.has(name)) {
      const bytes = fetch(`locale/${name}.mo`)
        .then((response) => (response.ok ? response.arrayBuffer() : null))
        .then((buffer) => (buffer ? new Uint8Array(buffer) : null))
        .catch(() => null);
      catalogues.set(name, { bytes, loaded: null });
      bytes.then((loaded) => {
        catalogues.get(name).loaded = loaded;
      });
    }
    return catalogues.get(name).bytes;
  }
  catalogue(language.name);
  function useLanguage(tag) {
    document.documentElement.lang = tag;
    dvrWindow.useCatalogue(catalogues.get(tag.replace('-', '_'))?.loaded || null);
    document.getElementById('start-again').textContent = format(tr('Start %s again'), kName);
    document.getElementById('error-ok').textContent = tr('OK');
  }

  // What went wrong with the folder, in the user's words.
  function reason(error) {
    switch (error && error.name) {
      case 'NotAllowedError':
        return tr('The browser was not allowed to write into the folder');
      case 'NoModificationAllowedError':
        return tr('The card or folder is write-protected');
      case 'QuotaExceededError':
        return tr('The card is full');
      case 'NotFoundError':
        return tr('The folder is no longer there (was the card taken out?)');
      case 'InvalidStateError':
        return tr('The folder changed while it was written (was the card taken out?)');
      case 'TypeMismatchError':
        return tr('Something that is no file has that name');
      case 'SecurityError':
        return tr('The browser does not allow writing into this folder');
      case 'NotReadableError':
        return tr('The file could not be read (was the card taken out?)');
      default:
        return (error && error.message) || tr('The file could not be written');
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

  // The folder of the last visit, asked for again. Chromium may grant only reading at first, for a
  // folder it no longer lets the page see: that is enough to start, and writing is asked for at
  // the first write, as for a dropped folder.
  async function mayOpenAgain(folder) {
    await mayWrite(folder, true).catch(() => false);
    return (await folder.queryPermission({ mode: 'read' }).catch(() => 'denied')) === 'granted';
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
      this.elements = [];
      this.shown = false;  // start-up is the program's first handler
      this.calls = 0;  // handlers asked for and not yet done
      this.waits = false;  // a handler waits for the page: the card, a dialog
      this.over = false;
      this.reading = null;
      this.readFailure = '';
    }

    start() {
      this.worker = new Worker('dvrsetup-worker.js');
      this.worker.onmessage = ({ data }) => this.reply(data);
    }

    stop() {
      this.over = true;
      this.worker.terminate();
      if (this.root) {
        this.root.remove();
      }
    }

    // What the program tells the page, or asks of it and waits for; either is answered.
    async reply({ what, args, answer }) {
      if (this.over) {
        return;
      }
      if (what === 'done') {
        this.handled();
        return;
      }
      if (!kTold.has(what) && !kAsked.has(what)) {
        throw new Error(`The program asked for ${what}`);
      }
      if (kAsked.has(what) && this.calls > 0) {
        this.waiting(true);
      }
      const value = await this[what](...args);
      if (!this.over) {
        this.worker.postMessage({ answer, value });
      }
    }

    // Input goes to the program as it comes, each handler after the one before, as on the
    // desktop; but before the window is shown, and once a handler waits for the card or a dialog
    // until it is done, input goes nowhere.
    get ignoresInput() {
      return !this.shown || this.waits || this.over;
    }

    // Nothing starts another run while a handler is on its way; once the program has ended,
    // anything may.
    get busy() {
      return !this.over && (this.ignoresInput || this.calls > 0);
    }

    call(name, ...args) {
      if (this.ignoresInput) {
        return;
      }
      this.calls += 1;
      this.worker.postMessage({ call: name, args });
    }

    handled() {
      this.calls -= 1;
      this.folderRefused = null;  // asked again at the next press
      if (this.calls === 0) {
        this.waiting(false);
        setTimeout(takeDropped);
      }
    }

    waiting(waits) {
      this.waits = waits;
      this.root.classList.toggle('busy', waits);
      if (waits) {
        this.root.setAttribute('aria-busy', 'true');
      } else {
        this.root.removeAttribute('aria-busy');
      }
    }

    // --- the window

    // The offer in the notice's place, for this run's folder.
    offer() {
      if (!canPickFolders) {
        return { kind: 'download', name: this.chosenFile ? this.chosenFile.name : '' };
      }
      if (this.folder) {
        return { kind: 'another' };
      }
      return this.remembered ? { kind: 'again', name: this.remembered.name } : { kind: 'choose' };
    }

    // The window drawn before the program ran is taken over where it is this one.
    showWindow(form) {
      useLanguage(form.language || 'en');
      const offer = this.offer();
      const adopted = dvrWindow.adopt(form, offer, this);
      const drawn = adopted || dvrWindow.draw(form, offer, this);
      this.root = drawn.root;
      this.elements = drawn.elements;
      if (adopted) {
        for (const c of form.controls) {
          this.refresh(c.id, c.checked, c.text);
        }
      } else {
        desk.replaceChildren(drawn.root);
        dvrWindow.show(drawn);
      }
      this.shown = true;
      setTimeout(takeDropped);
    }

    async offerClicked() {
      if (this.busy) {
        return;
      }
      try {
        if (!this.folder && this.remembered && (await mayOpenAgain(this.remembered))) {
          start(this.remembered);
        } else {
          start(await pickFolder());
        }
      } catch (error) {
        if (error.name !== 'AbortError') {
          // TRANSLATORS: %s says why, as the browser's errors are said elsewhere on the page.
          this.errorBox(kName, format(tr('The folder could not be opened: %s.'), reason(error)));
        }
      }
    }

    openSaved(file) {
      if (!this.busy) {
        start(null, null, file);
      }
    }

    refresh(id, checked, text) {
      const element = this.elements[id];
      if (!element) {
        return;
      }
      // What has not changed is left alone, not drawn again.
      switch (element.c.kind) {
        case 'radio':
          element.focusable.checked = checked;
          break;
        case 'edit':
          if (element.box.value !== text) {
            element.box.value = text;
          }
          break;
        case 'image':
        case 'group':  // its caption is none; its options are its content
          break;
        default:
          if (element.box.textContent !== text) {
            element.box.textContent = text;
          }
      }
    }

    focus(id) {
      if (this.elements[id]) {
        this.elements[id].focusable.focus();
      }
    }

    catalogue(name) {
      return catalogue(name);
    }

    textWidth(font, text) {
      return dvrWindow.textWidth(font, text);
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
      const folder = this.folder ? this.folder.name : '';
      this.stop();
      const title = document.getElementById('ended-title');
      const text = document.getElementById('ended-text');
      const card = document.getElementById('ended-card');
      if (written.length > 0) {
        const at = written[written.length - 1].at;
        const names = written.map((w) => `\u201c${w.name}\u201d`).join(', ');
        const lang = document.documentElement.lang;
        const [time, date] = [at.toLocaleTimeString(lang), at.toLocaleDateString(lang)];
        const one = written.length === 1;
        title.textContent = canPickFolders ? tr('The camera\u2019s card is ready') :
          tr('The files are ready');
        if (canPickFolders) {
          // TRANSLATORS: %1$s is the file's name (or the files' names, with commas), %2$s the
          // folder, %3$s the time and %4$s the date.
          text.textContent = format(one ? tr('%1$s was written into %2$s at %3$s on %4$s.') :
            tr('%1$s were written into %2$s at %3$s on %4$s.'), names, folder, time, date);
          card.textContent = tr('You can take the card out and put it into the camera.');
        } else {
          // TRANSLATORS: %1$s is the file's name (or the files' names), %2$s the time, %3$s the
          // date.
          text.textContent = format(one ? tr('%1$s was downloaded at %2$s on %3$s.') :
            tr('%1$s were downloaded at %2$s on %3$s.'), names, time, date);
          // TRANSLATORS: %s is the clock file's name, which stays as it is.
          card.textContent = format(tr('Copy them into the top folder of the camera\u2019s ' +
            'memory card, soon: the camera sets its clock from %s.'), '\u201csettime.txt\u201d');
        }
      } else {
        title.textContent = format(tr('%s has closed'), kName);
        text.textContent = tr('Nothing was written.');
        card.textContent = '';
      }
      document.title = kName;
      document.getElementById('ended').hidden = false;
      // Focus on the heading: a screen reader reads what happened.
      title.focus();
      setTimeout(takeDropped);
    }

    // --- the folder's files

    async folderName() {
      await this.folderKnown;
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
        this.folderRefused = error.name === 'AbortError' ? tr('No folder was chosen') :
          reason(error);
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

  // A folder dropped onto the page is a folder chosen. One dropped while the program cannot take
  // it (before its window shows, while a handler runs) is taken as soon as it can; the last one
  // dropped wins.
  let dropped = null;
  async function takeDropped() {
    if (!dropped || (current && current.busy)) {
      return;
    }
    const handle = dropped;
    dropped = null;
    remember(handle);
    // Reading comes with the drop; writing is asked for now, or again at the first write.
    await mayWrite(handle, true).catch(() => false);
    if (dropped) {
      return;  // another came meanwhile, and is taken in its place
    }
    if (current && current.busy) {
      dropped = handle;  // a press came first
      return;
    }
    start(handle);
  }
  async function dropFolder(handlePromise) {
    const handle = await Promise.resolve(handlePromise).catch(() => null);
    if (handle && handle.kind === 'directory') {
      dropped = handle;
      takeDropped();
    }
  }
  document.addEventListener('dragover', (event) => {
    if (canPickFolders) {
      event.preventDefault();
    }
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const item = [...event.dataTransfer.items].find((i) => i.kind === 'file');
    if (canPickFolders && item && item.getAsFileSystemHandle) {
      dropFolder(item.getAsFileSystemHandle());
    }
  });
  // What was dropped onto the first window before this script ran.
  const early = window.dvrEarly;
  if (early) {
    removeEventListener('dragover', early.dragover);
    removeEventListener('drop', early.drop);
    if (early.dropped) {
      dropFolder(early.dropped);
    }
  }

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
        bar.textContent = `${format(tr('A new version of %s is ready.'), kName)} `;
        const load = document.createElement('button');
        load.type = 'button';
        load.textContent = tr('Load it');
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
  // This script comes after the page's first paint, by then the page may be loaded already.
  if (document.readyState === 'complete') {
    setTimeout(offerUpdates, 0);
  } else {
    window.addEventListener('load', () => setTimeout(offerUpdates, 0));
  }

  // The folder of the last visit, where the browser still lets the page write into it.
  const remembered = canPickFolders ? recall() : Promise.resolve(undefined);
  start(remembered.then(async (folder) =>
    (folder && (await mayWrite(folder, false).catch(() => false)) ? folder : null)), remembered);
})();
