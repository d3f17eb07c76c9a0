// Runs zoomplay in the page: every run is a fresh instance of the program,
// with its arguments, its files in its own file system and a host object
// through which it draws, paces and takes keys. window.zoomplay is the
// interface for the page and for anyone scripting it.
'use strict';

(function () {
  const kWidth = 320;
  const kHeight = 200;
  const kFrameBytes = kWidth * kHeight;
  const kRegisterBytes = 768;
  const kFolder = '/play';
  // How long a run asked to stop may take to answer, once it has started
  // and while it is still loading.
  const kStopWaitMs = 10000;
  const kLoadWaitMs = 60000;
  // The keys the page passes on, by their KeyboardEvent.key: the code the
  // program takes (display_web.cpp: the character code, or 0x100 plus the
  // scan code of an extended key) and the key script's name. They are rows
  // of the program's key table (src/player/keys.cpp); tests/tables_test.cpp
  // holds these to it.
  const kPageKeys = [
    ['Escape', 27, 'esc'],
    ['Enter', 13, 'enter'],
    ['ArrowUp', 0x100 + 72, 'up'],
    ['ArrowDown', 0x100 + 80, 'down'],
  ];
  const kPlayerKeys = Object.fromEntries(kPageKeys.map(function (k) { return [k[0], k[1]]; }));
  const kKeyNames = Object.fromEntries(kPageKeys.map(function (k) { return [k[1], k[2]]; }));

  // The threaded build needs shared memory, which only a cross-origin
  // isolated page has; ?build=st or ?build=mt picks one by hand. The
  // threaded one asked for where it cannot run would wait for ever on its
  // workers: the single-threaded one plays instead, and the page says why.
  function ThreadsPossible() {
    return Boolean(self.crossOriginIsolated) && typeof SharedArrayBuffer === 'function';
  }
  function ChooseBuild() {
    const asked = new URLSearchParams(location.search).get('build');
    if (asked === 'st') return 'st';
    return ThreadsPossible() ? 'mt' : 'st';
  }
  function BuildNotice() {
    const asked = new URLSearchParams(location.search).get('build');
    if (asked !== 'mt' || ThreadsPossible()) return '';
    return 'The threaded player needs a page served with cross-origin isolation (the headers ' +
           'Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy), which this server does not send: ' +
           'the single-threaded player plays instead.';
  }

  // The program's code, compiled once per build and instantiated for every
  // run: a run then starts without fetching or compiling anything.
  const compiled = {};
  function CompiledProgram(build) {
    if (!compiled[build]) {
      const url = build + '/zoomplay.wasm';
      compiled[build] = (WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetch(url))
                                                      : fetch(url).then(function (r) { return r.arrayBuffer(); })
                                                          .then(function (b) { return WebAssembly.compile(b); }))
        .catch(function () { return null; });
    }
    return compiled[build];
  }

  const loaded = {};
  function LoadBuild(build) {
    if (!loaded[build]) {
      loaded[build] = new Promise(function (resolve, reject) {
        const script = document.createElement('script');
        script.src = build + '/zoomplay.js';
        script.onload = function () {
          resolve(build === 'mt' ? self.ZoomplayThreaded : self.ZoomplaySingle);
        };
        script.onerror = function () {
          loaded[build] = null;
          reject(new Error('the ' + (build === 'mt' ? 'threaded' : 'single-threaded') +
                           ' program (' + script.src + ') could not be loaded'));
        };
        document.head.appendChild(script);
      });
    }
    return loaded[build];
  }

  // Puts the program's canvas pixels (the display memory through the colour
  // registers) on the canvas.
  function Draw(host, pixels) {
    if (!host.canvas) return;
    host.image.data.set(pixels);
    if (!host.context) host.context = host.canvas.getContext('2d', { alpha: false });
    host.context.putImageData(host.image, 0, 0);
    host.shown += 1;
    if (self.zoomplay.ondraw) self.zoomplay.ondraw();
  }

  // A channel message comes back sooner than a zero timeout.
  const turns = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = function () { turns.shift()(); };
  function AfterPageTurn(callback) {
    turns.push(callback);
    channel.port2.postMessage(0);
  }

  function NewHost(canvas) {
    const host = {
      canvas: canvas,
      heap: null,
      memory: 0,
      registers: 0,
      presentedAt: 0,
      keys: [],
      taken: [],       // {step, code} of every key the program took from the page
      abandoned: false,
      paused: false,
      recording: '',   // the recording the program opened last
      shown: 0,
      image: new ImageData(kWidth, kHeight),
    };
    host.attach = function (heap, memory, registers, presented) {
      host.attachedAt = performance.now();  // the program's own start, for timing
      host.heap = heap;
      host.memory = memory;
      host.registers = registers;
      host.presentedAt = presented;
      if (host.onAttach) host.onAttach();
    };
    host.show = function (pixels) { Draw(host, pixels); };
    // Paused, or out of sight: the program waits between two steps.
    host.held = function () {
      return !host.stopping && !host.abandoned && (host.paused || document.visibilityState === 'hidden');
    };
    // A run asked to stop gets an Escape at every wait until it ends: one
    // pressed before its start is drained with the keys of before.
    const Stopping = function () {
      if (host.stopping && host.keys.length === 0) host.keys.push(kPlayerKeys.Escape);
    };
    host.waitFrame = function (wakeUp) {
      Stopping();
      requestAnimationFrame(function (time) { if (!host.abandoned) wakeUp(time); });
    };
    host.yieldTurn = function (wakeUp) {
      Stopping();
      AfterPageTurn(function () { if (!host.abandoned) wakeUp(); });
    };
    host.takeKey = function () {
      if (host.keys.length === 0) return -1;
      const code = host.keys.shift();
      // Keys are polled during a step, before its picture: the step to come.
      host.taken.push({ step: host.steps() + 1, code: code });
      return code;
    };
    host.steps = function () {
      return host.heap ? new Uint32Array(host.heap().buffer, host.presentedAt, 1)[0] : 0;
    };
    host.frame = function () {
      return host.heap ? host.heap().slice(host.memory, host.memory + kFrameBytes) : new Uint8Array(kFrameBytes);
    };
    host.colourRegisters = function () {
      return host.heap ? host.heap().slice(host.registers, host.registers + kRegisterBytes)
                       : new Uint8Array(kRegisterBytes);
    };
    return host;
  }

  function WriteFiles(FS, files) {
    FS.mkdir(kFolder);
    for (const name of Object.keys(files)) {
      const parts = name.split('/').filter(function (p) { return p !== '' && p !== '.' && p !== '..'; });
      let folder = kFolder;
      for (const part of parts.slice(0, -1)) {
        folder += '/' + part;
        if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
      }
      if (parts.length) FS.writeFile(folder + '/' + parts[parts.length - 1], files[name]);
    }
    FS.chdir(kFolder);
  }

  // One run of the program. Resolves with its exit code, the last line it
  // wrote, everything it wrote, and the files a run made (wanted: names).
  function Run(args, files, options) {
    options = options || {};
    const build = options.build || ChooseBuild();
    const host = NewHost(options.canvas || null);
    const run = { host: host, build: build, args: args.slice(), out: [], err: [], ended: false, tag: options.tag };
    let End = null;
    let stopTimer = 0;
    // Escape ends a run wherever it is; one that does not answer is left
    // asleep for good. A run still loading cannot answer yet, so the wait
    // counts from its start, and is long enough for a busy machine's step.
    const AbandonAfter = function (ms) {
      clearTimeout(stopTimer);
      stopTimer = setTimeout(function () {
        host.abandoned = true;
        if (End) End(-1, 'stopped');
      }, ms);
    };
    run.stop = function () {
      if (host.stopping) return;
      host.stopping = true;
      host.keys.push(kPlayerKeys.Escape);
      if (host.heap) {
        AbandonAfter(kStopWaitMs);
        return;
      }
      // A build that never loads is given up too, after a longer wait.
      AbandonAfter(kLoadWaitMs);
      host.onAttach = function () { AbandonAfter(kStopWaitMs); };
    };
    run.finished = Promise.all([LoadBuild(build), CompiledProgram(build)]).then(function (loadedParts) {
      const made = SpareInstance(build, loadedParts[0], loadedParts[1]);
      return new Promise(function (resolve) {
        let instance = null;
        End = function (exitCode, crash) {
          if (run.ended) return;
          run.ended = true;
          run.endedAt = performance.now();
          clearTimeout(stopTimer);
          const wanted = {};
          for (const name of options.wanted || []) {
            // Read from the in-memory file itself: the file system's streams
            // are closed once the program has ended.
            try {
              const node = instance.FS.lookupPath(name).node;
              wanted[name] = node.contents.slice(0, node.usedBytes);
            } catch (e) { /* not made */ }
          }
          const finalLine = run.out.length ? run.out[run.out.length - 1] : '';
          resolve({ exitCode: exitCode, finalLine: finalLine, out: run.out, err: run.err, crash: crash || '',
                    files: wanted, build: build });
        };
        // The text screen's control sequences (clearing it) have no
        // meaning on the page.
        made.binding.print = function (line) { run.out.push(line.replace(/\x1b\[[0-9;]*[A-Za-z]/g, '')); };
        made.binding.printErr = function (line) {
          run.err.push(line);
          if (run.onerr) run.onerr(line);
        };
        // The next run of this build finds its program ready, made once
        // this one has ended: made while it plays, it would take the
        // page's turns from it.
        const Spare = function () { setTimeout(function () { MakeSpare(build, loadedParts[0], loadedParts[1]); }, 0); };
        made.binding.exit = function (code) { End(code); Spare(); };
        made.binding.abort = function (what) { End(-1, String(what)); };
        made.ready.then(function (module) {
          // A turn of its own, as a program that has just loaded starts.
          return new Promise(function (resolve) { AfterPageTurn(function () { resolve(module); }); });
        }).then(function (module) {
          instance = module;
          if (run.ended) return;
          module.zoomplayHost = host;
          WriteFiles(module.FS, files || {});
          NoteRecordings(module.FS, host);
          try {
            module.callMain(args.slice());
          } catch (error) {
            if (error !== 'unwind' && !(error && error.name === 'ExitStatus')) End(-1, String(error && error.message || error));
          }
        }, function (error) { End(-1, String(error && error.message || error)); });
      });
    }, function (error) {
      return { exitCode: -1, finalLine: '', out: [], err: [], crash: error.message, files: {}, build: build };
    });
    return run;
  }

  // An instance of a build's program made ahead, its runtime up (for the
  // threaded build: its workers loaded, most of the wait before a first
  // picture) and main not yet called. Each run takes one and uses it up.
  const spares = {};
  function NewInstance(build, factory, program) {
    const binding = {};
    const settings = {
      noInitialRun: true,
      // No terminal to read keys from: the keys come from the page.
      stdin: function () { return null; },
      print: function (line) { if (binding.print) binding.print(line); },
      printErr: function (line) { if (binding.printErr) binding.printErr(line); },
      locateFile: function (path) { return build + '/' + path; },
      onExit: function (code) { if (binding.exit) binding.exit(code); },
      onAbort: function (what) { if (binding.abort) binding.abort(what); },
    };
    if (program) {
      settings.instantiateWasm = function (imports, receive) {
        WebAssembly.instantiate(program, imports).then(function (made) { receive(made, program); },
                                                       function (error) { if (binding.abort) binding.abort(error); });
        return {};
      };
    }
    const ready = new Promise(function (resolve, reject) {
      factory(settings).then(function (module) {
        // The module is a thenable: handing it on as it is would wait on it again.
        resolve({ module: module });
      }, reject);
    }).then(function (holder) { return holder.module; });
    return { binding: binding, ready: ready };
  }
  function MakeSpare(build, factory, program) {
    if (!spares[build]) spares[build] = NewInstance(build, factory, program);
  }
  function SpareInstance(build, factory, program) {
    const spare = spares[build];
    delete spares[build];
    return spare || NewInstance(build, factory, program);
  }

  // The name of each recording the program opens, for the page's status.
  function NoteRecordings(FS, host) {
    const open = FS.open;
    FS.open = function (path) {
      const name = String(typeof path === 'string' ? path : '').split('/').pop();
      if (/\.fra$/i.test(name)) host.recording = name;
      return open.apply(this, arguments);
    };
  }

  // The keys a run took, as a key script to replay it.
  function TakenKeyScript(host) {
    return host.taken.filter(function (k) { return k.step > 0 && kKeyNames[k.code]; })
      .map(function (k) { return k.step + ':' + kKeyNames[k.code]; }).join(',');
  }

  let current = null;
  let last = null;
  let starting = Promise.resolve();
  let lastHost = NewHost(null);

  const zoomplay = {
    // Plays args (the native options) on files ({name: Uint8Array}) on the
    // page's canvas, ending any run before it. Resolves when the run ends.
    start: function (args, files, options) {
      options = Object.assign({ canvas: document.getElementById('screen') }, options || {});
      // Runs begin one after another: each ends the one playing when it
      // begins, so a quick series of starts leaves only the last playing.
      const begun = starting.then(function () {
        const previous = current;
        if (!previous || previous.ended) return null;
        previous.stop();
        return previous.finished;
      }).then(function () {
        const run = Run(args || [], files || {}, options);
        current = run;
        last = run;
        lastHost = run.host;
        if (zoomplay.onstart) zoomplay.onstart(run);
        return run;
      });
      starting = begun.then(function () {}, function () {});
      return begun.then(function (run) {
        return run.finished.then(function (result) {
          if (current === run) current = null;
          if (zoomplay.onend) zoomplay.onend(run, result);
          return result;
        });
      });
    },
    stop: function () { if (current && !current.ended) current.stop(); },
    running: function () { return current !== null && !current.ended; },
    current: function () { return current; },
    lastRun: function () { return last; },
    // The 64,000 palette indices last presented, the 768 six-bit colour
    // register bytes, and the playback steps so far, of the last run.
    frame: function () { return lastHost.frame(); },
    registers: function () { return lastHost.colourRegisters(); },
    step: function () { return lastHost.steps(); },
    press: function (name) {
      const code = kPlayerKeys[name];
      if (code !== undefined && current && !current.ended) current.host.keys.push(code);
      return code !== undefined;
    },
    playerKey: function (name) { return kPlayerKeys[name] !== undefined; },
    // Holds the playing run between two steps, or lets it go on.
    pause: function (paused) { if (current && !current.ended) current.host.paused = Boolean(paused); },
    paused: function () { return Boolean(current && !current.ended && current.host.paused); },
    // The palette speed of the last run: the Up and Down it took, after
    // those of its key script (--keys) up to its step.
    paletteSpeed: function () {
      let speed = 0;
      for (const k of lastHost.taken) {
        if (k.code === kPlayerKeys.ArrowUp) ++speed;
        else if (k.code === kPlayerKeys.ArrowDown) --speed;
      }
      return speed;
    },
    recording: function () { return lastHost.recording; },
    build: ChooseBuild,
    buildNotice: BuildNotice,
    // Fetches and compiles a build before it is needed.
    preload: function (build) {
      build = build || ChooseBuild();
      return Promise.all([LoadBuild(build), CompiledProgram(build)]).then(function (parts) {
        MakeSpare(build, parts[0], parts[1]);
        return spares[build] ? spares[build].ready.then(function () {}) : undefined;
      }).then(function () {}, function () {});
    },
    run: Run,
    takenKeyScript: function (run) { return TakenKeyScript(run.host); },
  };
  self.zoomplay = zoomplay;
})();
