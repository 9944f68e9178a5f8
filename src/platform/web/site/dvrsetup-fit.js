// Fits the shown window to the browser: scaled down, or its parts stacked in one column, for the
// browser window's width; and a caption too wide for its place in the browser's fonts in the
// narrow face. The build puts this script into the page ahead of the window it draws there,
// which is so fitted before its markup is even read (nothing is laid out yet when the width is),
// and which shows the time until the program takes it over.
'use strict';

window.dvrFit = (() => {
  // Scaled below this, the form's texts and options would be too small to read and to tap, as on
  // a phone; there its parts stand in one column instead.
  const kSmallest = 0.75;
  const kNarrowFace = 'var(--narrow-face)';  // dvrsetup.css, for the page's language

  let room = window.innerWidth - 16;
  let shown = null;  // the shown window's sizes: { form: [width, height], column: [...] }

  // What the desk shows is fitted through it (dvrsetup.css), so that a window is fitted as soon
  // as it is there.
  function fit() {
    const desk = document.getElementById('desk');
    const stacked = room < shown.form[0] * kSmallest;
    desk.classList.toggle('stacked', stacked);
    const [width, height] = stacked ? shown.column : shown.form;
    const scale = Math.min(1, room / width);
    desk.style.setProperty('--fit', scale < 1 ? `scale(${scale})` : 'none');
    desk.style.setProperty('--fit-width', `${width}px`);
    desk.style.setProperty('--fit-height', scale < 1 ? `${height * scale}px` : 'auto');
  }

  // A caption wider than its place takes the narrow face, as on the desktop: a button's or an
  // option's box (less the button's border and a little air, the option's circle), a label's room
  // up to the next control on its right or the window's edge (its box grows with its text).
  // Measured as laid out, in the frame that first shows the window, before it is painted: that
  // frame's layout, done a little early; at the window's scale, whatever it is.
  function roomFor(element, client) {
    if (element.classList.contains('button')) {
      return element.offsetWidth - 10;
    }
    if (element.classList.contains('radio')) {
      return element.offsetWidth - element.lastElementChild.offsetLeft;
    }
    const box = element.getBoundingClientRect();
    let right = client.getBoundingClientRect().right;
    for (const other of client.children) {
      const r = other.getBoundingClientRect();
      if (other !== element && r.left >= box.left + 1 && r.top < box.bottom && r.bottom > box.top &&
          r.width > 0) {
        right = Math.min(right, r.left);
      }
    }
    return (right - box.left) / (box.width / element.offsetWidth || 1);
  }
  function fitCaptions(root) {
    const caption = document.createRange();
    const client = root.querySelector('.client');
    for (const element of root.querySelectorAll('.client .button, .client .radio, .client .label')) {
      const text = element.classList.contains('radio') ? element.lastElementChild : element;
      element.style.fontFamily = '';
      caption.selectNodeContents(text);
      const scale = element.getBoundingClientRect().width / element.offsetWidth || 1;
      if (Math.ceil(caption.getBoundingClientRect().width / scale) > roomFor(element, client)) {
        element.style.fontFamily = kNarrowFace;
      }
    }
  }

  function show(sizes, root) {
    shown = sizes;
    fit();
    requestAnimationFrame(() => fitCaptions(root));
  }

  window.addEventListener('resize', () => {
    room = window.innerWidth - 16;
    if (shown) {
      fit();
    }
  });

  // The window that the build drew into the page, until the program takes it over, from the first
  // frame that has all of it; its clock in the program's form, turning on the second.
  let clock = 0;
  let frame = 0;
  function showFirst(sizes) {
    shown = sizes;
    fit();
    const two = (n) => String(n).padStart(2, '0');
    const tick = (edit) => {
      const now = new Date();
      edit.value = `       ${now.getFullYear()}:${two(now.getMonth() + 1)}:` +
        `${two(now.getDate())}  ${two(now.getHours())}:${two(now.getMinutes())}:` +
        `${two(now.getSeconds())}`;
      clock = setTimeout(() => tick(edit), 1000 - (now.getTime() % 1000));
    };
    const start = () => {
      const root = document.querySelector('#desk > .scaler');
      if (root?.querySelectorAll('.client .control').length !== Number(root?.dataset.controls)) {
        frame = requestAnimationFrame(start);
        return;
      }
      // In another language, the English window becomes the one the build drew in it
      // (dvrsetup-language.js), before it is shown: its texts and attributes, each by the place of
      // its node in the window.
      const translated = window.dvrLanguage?.first;
      if (translated) {
        const walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
        const nodes = [root];
        while (walk.nextNode()) {
          nodes.push(walk.currentNode);
        }
        for (const [at, name, value] of translated.changes) {
          if (name === null) {
            nodes[at].data = value;
          } else if (value === null) {
            nodes[at].removeAttribute(name);
          } else {
            nodes[at].setAttribute(name, value);
          }
        }
      }
      document.documentElement.classList.remove('translating');
      fitCaptions(root);
      const edit = root.querySelector('.client .edit');
      if (edit) {
        tick(edit);
      }
    };
    frame = requestAnimationFrame(start);
  }

  return {
    show,
    showFirst,
    stopClock() {
      cancelAnimationFrame(frame);
      clearTimeout(clock);
    },
  };
})();
