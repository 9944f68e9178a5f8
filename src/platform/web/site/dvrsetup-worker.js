// One run of dvrsetup, in a worker of its own: nothing the program does holds up the page, which
// draws the window, takes the user's input and has the folder (dvrsetup-page.js). What the program
// asks of the browser is asked of the page; the page's input comes as calls, each answered once
// the program's handler is done.
'use strict';

(() => {
  // Fetched while the program's script loads.
  const compiled = WebAssembly.compileStreaming(fetch('dvrsetup.wasm'));
  importScripts('dvrsetup.js');

  const waiting = new Map();
  let asked = 0;
  const ask = (what, args) => new Promise((resolve) => {
    waiting.set(++asked, resolve);
    postMessage({ what, args, answer: asked });
  });

  // The program's Module.dvr: its timers are its own, all else is the page's.
  const timers = new Map();
  const own = {
    setTimeout(id, delay) {
      timers.set(id, setTimeout(() => program._dvr_tick(id), delay));
    },
    clearTimeout(id) {
      clearTimeout(timers.get(id));
      timers.delete(id);
    },
  };
  const dvr = new Proxy(own, {
    get: (target, what) => (what in target ? target[what] : (...args) => ask(what, args)),
  });

  // The program's settings are its module: its exports are there once it is instantiated.
  const program = {
    dvr,
    instantiateWasm(imports, done) {
      compiled.then((module) => WebAssembly.instantiate(module, imports))
        .then((instance) => done(instance), reportError);
      return {};
    },
  };
  createDvrsetup(program).catch(reportError);

  // One handler at a time, each after the one before. What goes wrong is reported, which makes it
  // the page's error too.
  let handlers = Promise.resolve();
  onmessage = ({ data: { answer, value, call, args } }) => {
    if (answer) {
      waiting.get(answer)(value);
      waiting.delete(answer);
      return;
    }
    handlers = handlers
      .then(() => program.ccall(call, null, args.map(() => 'number'), args, { async: true }))
      .catch(reportError)
      .then(() => postMessage({ what: 'done' }));
  };
})();
