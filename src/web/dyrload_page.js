// The page around dyrload's WebAssembly build (web_main.cpp): the file to
// play, the command line, the canvas, keys, full screen, the status line and
// the messages. Each playback is one run of the program, as on the command
// line: a fresh instance of the compiled module with the file in its
// in-memory file system; it ends through the program's exit with a status.
//
// For tests and scripts: ?src=URL (same origin), ?args=DOS%20OPTIONS,
// ?clock=virtual, ?aspect=4:3; window.dyrloadStatus is the exit status once
// playback has ended (undefined while it plays), window.dyrloadMessages what
// the page shows, window.dyrloadFirstFrame the time of the first frame in
// milliseconds since navigation, window.dyrloadRecord the record shown.
'use strict';

(() => {
  const WIDTH = 640;
  const HEIGHT = 400;
  const params = new URLSearchParams(location.search);

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(WIDTH, HEIGHT);
  const statusLine = document.getElementById('status');
  const messages = document.getElementById('messages');
  const consoleText = document.getElementById('console');
  const explanation = document.getElementById('explanation');
  const argsField = document.getElementById('args');
  const aspectBox = document.getElementById('aspect');
  const fileInput = document.getElementById('file');

  // The module is compiled once; every playback instantiates it anew. This
  // script runs before the program's glue code (dyrload.js, deferred after
  // it), so the compiling starts early; playback waits for both.
  // A server that does not send .wasm as application/wasm refuses streaming;
  // the module is then compiled from its bytes.
  const compiled = WebAssembly.compileStreaming(fetch('dyrload.wasm'))
    .catch(() => fetch('dyrload.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
  const glueLoaded = new Promise((resolve) => {
    if (typeof createDyrload === 'function') resolve();
    else window.addEventListener('DOMContentLoaded', resolve, { once: true });
  });

  // Turns of no length: a message to ourselves comes back after what is
  // pending, without a timer's minimum delay.
  const hop = new MessageChannel();
  const hopWaiting = [];
  hop.port1.onmessage = () => hopWaiting.shift()();

  let current = null;  // the playback that owns the canvas
  let lastFile = null;  // {name, bytes}, for "Play again"

  // ---- picture size --------------------------------------------------------

  // The largest whole multiple of the picture that fits the stage; with 4:3
  // the 400 lines are shown as 480.
  function fitCanvas() {
    const full = document.fullscreenElement != null;
    const stage = document.getElementById('stage');
    const availableWidth = full ? window.innerWidth : stage.clientWidth;
    const reserved = full ? 0 : document.getElementById('controls').offsetHeight + 120;
    const availableHeight = full ? window.innerHeight : Math.max(window.innerHeight - reserved, HEIGHT);
    const shownHeight = aspectBox.checked ? 480 : HEIGHT;
    let scale = Math.floor(Math.min(availableWidth / WIDTH, availableHeight / shownHeight));
    if (scale < 1) scale = Math.min(availableWidth / WIDTH, 1);
    canvas.style.width = `${WIDTH * scale}px`;
    canvas.style.height = `${shownHeight * scale}px`;
  }
  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  aspectBox.addEventListener('change', fitCanvas);

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  // ---- keys ------------------------------------------------------------------

  // The bytes the PC-98 console gives for keys that type no text (as the
  // native window's keymap).
  const KEY_BYTES = {
    Enter: 0x0d, Escape: 0x1b, Backspace: 0x08, Tab: 0x09, Delete: 0x7f,
    ArrowUp: 0x0b, ArrowDown: 0x0a, ArrowLeft: 0x08, ArrowRight: 0x0c,
  };
  function keyByte(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return null;
    if (event.key in KEY_BYTES) return KEY_BYTES[event.key];
    if (event.key.length === 1) {
      const code = event.key.charCodeAt(0);
      if (code >= 0x20 && code < 0x7f) return code;
    }
    return null;
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.target === argsField) {
      if (event.key === 'Enter') replay();
      return;
    }
    const byte = keyByte(event);
    if (byte === null || !current || current.ended) return;
    event.preventDefault();
    current.key(byte);
  });

  // ---- messages --------------------------------------------------------------

  // Console bytes as the player wrote them (Shift-JIS, escape sequences) as text.
  function consoleToText(bytes) {
    const text = new TextDecoder('shift_jis').decode(new Uint8Array(bytes));
    return text.replace(/\x1b\[[>?]?[0-9;]*[A-Za-z]/g, '').replace(/\r/g, '');
  }

  // A line in English saying what happened, from the status, how far the
  // player came (0: before the header was accepted) and what it printed.
  function explain(status, phase, shown, warnings) {
    if (status === 2) return 'The options were not understood (see the message above).';
    if (status === 0) {
      return warnings.includes('the frame stream ends inside record')
        ? 'The file is damaged or cut short: it played up to the damage.' : '';
    }
    if (status === 1 && phase === 0) {
      if (shown.startsWith('Cannot open input file')) return 'The file could not be opened.';
      if (shown.includes('header is cut short')) return 'The file is too short to be a DYR file: its header is cut short.';
      if (shown.startsWith('DYR')) return 'This is not a DYR file the player knows: it does not begin with DYR05 or DYR06.';
      if (shown.trim() === '') return 'The simulated machine is not one the player supports.';
      return 'The player did not start (see its message above).';
    }
    if (status === 1) return '';  // quit with a key, or stopped
    return `The player ended with status ${status}.`;
  }

  function showMessages(run, status) {
    const shown = consoleToText(run.out);
    const warnings = new TextDecoder().decode(new Uint8Array(run.err)).trim();
    const english = explain(status, run.phase, shown, warnings);
    const text = [shown.trim(), warnings].filter((s) => s !== '').join('\n');
    window.dyrloadMessages = { console: shown, warnings, explanation: english };
    if (text === '' && english === '') return;
    consoleText.textContent = text;
    explanation.textContent = english;
    messages.hidden = false;
  }

  function clearMessages() {
    messages.hidden = true;
    consoleText.textContent = '';
    explanation.textContent = '';
  }

  function showError(text) {
    consoleText.textContent = '';
    explanation.textContent = text;
    messages.hidden = false;
    statusLine.textContent = text;
    window.dyrloadMessages = { console: '', warnings: '', explanation: text };
  }

  // ---- one playback ---------------------------------------------------------

  // The name the file gets in the program's file system: the player adds
  // .DYR to the name without its extension and finds it without regard to
  // case, so any file (a mislabelled one too) is opened and judged by its bytes.
  function dosName(name) {
    const base = name.split(/[/\\]/).pop();
    const stem = base.split('.')[0].replace(/[^A-Za-z0-9_-]/g, '_').slice(0, 64);
    return stem === '' ? 'ANIM' : stem;
  }

  function commandLine(stem) {
    const hostOptions = [];
    if (params.get('clock') === 'virtual') hostOptions.push('--clock=virtual');
    const dos = argsField.value.trim().split(/\s+/).filter((a) => a !== '');
    return [...hostOptions, stem, ...dos];
  }

  function status(run, record, clockMs) {
    const seconds = (clockMs / 1000).toFixed(2);
    const end = run.ended ? `   ended, status ${run.status}` : '';
    const shown = record > 0 ? `record ${record}` : 'no record yet';
    statusLine.textContent = `${run.name}   ${shown}   ${seconds} s${end}`;
  }

  async function play(name, bytes) {
    if (current && !current.ended) current.stop();
    window.dyrloadStatus = undefined;
    window.dyrloadRecord = 0;
    clearMessages();
    lastFile = { name, bytes };
    const stem = dosName(name);
    const run = {
      name, ended: false, status: undefined, phase: 0, out: [], err: [],
      wake: null, record: 0, clockMs: 0, module: null,
    };
    current = run;
    const owner = () => current === run && !run.ended;

    const Module = {
      arguments: commandLine(stem),
      instantiateWasm(imports, receive) {
        compiled.then((m) => WebAssembly.instantiate(m, imports))
          .then((instance) => receive(instance))
          .catch((e) => showError(`The program could not be started: ${e}`));
        return {};
      },
      preRun: [() => {
        const FS = Module.FS;
        FS.mkdir('/play');
        FS.writeFile(`/play/${stem}.DYR`, bytes);
        FS.chdir('/play');
        FS.init(() => null, (b) => { if (b !== null) run.out.push(b); },
          (b) => { if (b !== null) run.err.push(b); });
      }],
      onRuntimeInitialized() {
        run.ready = true;
        run.started = performance.now();  // the program's main comes next
        if (run.cancelled) Module._web_stop();
      },
      // The program's waits: a promise ended by the time or by a key.
      dyrSleep(ms) {
        return new Promise((resolve) => {
          let timer = null;
          const done = () => {
            if (run.wake !== done) return;
            run.wake = null;
            if (timer !== null) clearTimeout(timer);
            resolve();
          };
          run.wake = done;
          if (ms > 0) {
            timer = setTimeout(done, ms);
          } else {
            hopWaiting.push(done);
            hop.port2.postMessage(0);
          }
        });
      },
      dyrRequestFrame() {
        requestAnimationFrame(() => { if (owner()) Module._web_frame(); });
      },
      dyrShow(pointer, record, clockMs) {
        if (current !== run) return;
        image.data.set(Module.HEAPU8.subarray(pointer, pointer + WIDTH * HEIGHT * 4));
        context.putImageData(image, 0, 0);
        run.record = record;
        run.clockMs = clockMs;
        window.dyrloadRecord = record;
        if (record >= 1 && window.dyrloadFirstFrame === undefined) {
          window.dyrloadFirstFrame = performance.now();
        }
        status(run, record, clockMs);
      },
      dyrSetAspect(fourThree) {
        if (current !== run) return;
        aspectBox.checked = Boolean(fourThree);
        fitCanvas();
      },
      dyrEnded(exitStatus, phase) {
        run.phase = phase;
      },
      onExit(exitStatus) {
        run.ended = true;
        run.status = exitStatus;
        run.finished = performance.now();
        if (current !== run) return;
        status(run, run.record, run.clockMs);
        showMessages(run, exitStatus);
        window.dyrloadTiming = { started: run.started, finished: run.finished };
        window.dyrloadStatus = exitStatus;
      },
      print() {},
      printErr(text) { console.warn(text); },
    };
    run.module = Module;
    run.key = (byte) => {
      if (!run.ready) return;
      Module._web_key(byte);
      if (run.wake) run.wake();
    };
    run.stop = () => {
      run.cancelled = true;
      if (!run.ready) return;  // stopped as soon as it is ready
      Module._web_stop();
      if (run.wake) run.wake();
    };
    fitCanvas();
    try {
      await glueLoaded;
      if (current !== run) return;  // another file was chosen meanwhile
      await createDyrload(Module);
    } catch (e) {
      if (!run.ended) showError(`The program failed: ${e}`);
    }
  }

  function replay() {
    if (lastFile) play(lastFile.name, lastFile.bytes);
  }
  document.getElementById('play').addEventListener('click', replay);

  // ---- where the file comes from ----------------------------------------------

  async function playFile(file) {
    play(file.name, new Uint8Array(await file.arrayBuffer()));
  }
  document.getElementById('open').addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => {
    if (fileInput.files.length > 0) playFile(fileInput.files[0]);
    fileInput.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) playFile(event.dataTransfer.files[0]);
  });

  // Only a file of this site: the page makes no request anywhere else.
  async function fetchOwn(source) {
    let url;
    try {
      url = new URL(source, location.href);
    } catch (e) {
      throw new Error(`"${source}" is not a web address`);
    }
    if (url.origin !== location.origin) {
      throw new Error(`${source} is on another site; the page only plays files of its own site`);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${source} could not be fetched (${response.status} ${response.statusText})`);
    const name = decodeURIComponent(url.pathname.split('/').pop()) || 'ANIM.DYR';
    return { name, bytes: new Uint8Array(await response.arrayBuffer()) };
  }

  async function start() {
    aspectBox.checked = params.get('aspect') === '4:3';
    const source = params.get('src');
    // The demo loops until a key quits it, unless options are given.
    argsField.value = params.has('args') ? params.get('args') : (source ? '' : '/R');
    fitCanvas();
    try {
      const file = await fetchOwn(source || 'DEMO.DYR');
      await play(file.name, file.bytes);
    } catch (e) {
      showError(`The file could not be loaded: ${e.message}`);
    }
  }
  start();
})();
