// Fits the shown window to the browser: scaled down, or its parts stacked in one column, for the
// browser window's width; and a button caption too wide for its button in the browser's fonts in
// the narrow face. The build puts this script into the page ahead of the window it draws there,
// which is so fitted before its markup is even read (nothing is laid out yet when the width is),
// and which shows the time until the program takes it over.
'use strict';

window.dvrFit = (() => {
  // Scaled below this, the form's texts and options would be too small to read and to tap, as on
  // a phone; there its parts stand in one column instead.
  const kSmallest = 0.75;
  const kNarrowFace = '"Liberation Sans Narrow", "Arial Narrow", "Nimbus Sans Narrow", sans-serif';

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

  // A caption wider than its button (less its border and a little air) takes the narrow face, as
  // on the desktop. Measured as laid out, in the frame that first shows the window, before it is
  // painted: that frame's layout, done a little early; at the window's scale, whatever it is.
  function fitCaptions(root) {
    const caption = document.createRange();
    for (const button of root.querySelectorAll('.client .button')) {
      caption.selectNodeContents(button);
      const scale = button.getBoundingClientRect().width / button.offsetWidth;
      if (Math.ceil(caption.getBoundingClientRect().width / scale) > button.offsetWidth - 10) {
        button.style.fontFamily = kNarrowFace;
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
