// The page around the player: the poster, the picture's layout and look,
// the buttons and the controls over the picture, files picked or dropped,
// the samples, keys, fullscreen, pause, the status line, the messages and
// the GIF download.
'use strict';

(function () {
  const $ = function (id) { return document.getElementById(id); };
  const area = $('area');
  const canvas = $('screen');
  const view = $('view');
  let chosenFiles = {};       // name -> Uint8Array
  let lastRun = null;         // {args, files, source, run} of the run on the canvas
  let exporting = null;       // the GIF run under way
  const touchOnly = matchMedia('(hover: none) and (pointer: coarse)').matches;

  // ---- Display options, kept between visits.
  const kStoredMode = 'zoomplay.display';
  function StoredMode() {
    try { return localStorage.getItem(kStoredMode); } catch (e) { return null; }
  }
  const modes = Array.from($('display-mode').options).map(function (o) { return o.value; });
  $('display-mode').value = modes.indexOf(StoredMode()) >= 0 ? StoredMode() : 'native';
  $('display-mode').addEventListener('change', function () {
    try { localStorage.setItem(kStoredMode, $('display-mode').value); } catch (e) { /* private mode */ }
    Layout();
  });

  // ---- The address: ?seed=5&keys=40:up&max-steps=700&rate=35&demo&pattern=zoom1.fra
  // Every name becomes the option --name (with its value when it has one);
  // "pattern" is the recording name or pattern. "build" picks the build.
  function AddressArguments() {
    const args = [];
    let pattern = null;
    for (const [name, value] of new URLSearchParams(location.search)) {
      if (name === 'build') continue;
      if (name === 'pattern') { pattern = value; continue; }
      args.push('--' + name);
      if (value !== '') args.push(value);
    }
    if (pattern !== null) args.push(pattern);
    return args;
  }

  function HasOption(args, name) { return args.indexOf(name) >= 0; }
  function OptionValue(args, name) {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : null;
  }

  // A run from the page is always seeded, so that it can be shared by its
  // address and exported as it was seen.
  function SeededArguments() {
    const args = AddressArguments();
    if (!HasOption(args, '--seed')) {
      const seed = String(Math.floor(Math.random() * 4294967296));
      args.unshift('--seed', seed);
      const query = new URLSearchParams(location.search);
      query.set('seed', seed);
      history.replaceState(null, '', '?' + query.toString().replace(/=(&|$)/g, '$1'));
    }
    return args;
  }

  // The options that take a value, as the program has them.
  const kValued = ['--seed', '--keys', '--max-steps', '--rate', '--scale', '--export', '--every', '--video-size',
                   '--last-frame', '--place', '--path', '--video-quality'];
  function Positional(args) {
    for (let i = 0; i < args.length; ++i) {
      if (kValued.indexOf(args[i]) >= 0) { ++i; continue; }
      if (!args[i].startsWith('-')) return args[i];
    }
    return null;
  }
  function WithoutPositionals(args) {
    const out = [];
    for (let i = 0; i < args.length; ++i) {
      if (kValued.indexOf(args[i]) >= 0) { out.push(args[i], args[i + 1]); ++i; continue; }
      if (args[i].startsWith('-')) out.push(args[i]);
    }
    return out;
  }

  // ---- The picture: the largest rectangle of its shape in the area,
  // centred, black around it. Three looks: the player window's (whole
  // blocks, then filtered to the size), whole pixels only, or sharp pixels
  // filling the space (some of them a device pixel wider than others).
  function Shape() {
    const args = lastRun ? lastRun.args : AddressArguments();
    return HasOption(args, '--no-aspect') ? 320 / 200 : 4 / 3;
  }

  function Fitting(roomWide, roomHigh, shape) {
    let width = Math.min(roomWide, Math.floor(roomHigh * shape));
    let height = Math.round(width / shape);
    if (height > roomHigh) { height = roomHigh; width = Math.floor(height * shape); }
    return { width: Math.max(0, width), height: Math.max(0, height) };
  }

  // Whole device pixels per picture pixel across and down, as large as the
  // room allows; the rows' factor as near the shape's as whole numbers let it be.
  function WholeScale(roomWide, roomHigh, shape) {
    const rowsPerColumn = (shape === 4 / 3) ? 1.2 : 1;
    for (let across = Math.floor(roomWide / 320); across >= 1; --across) {
      const wanted = across * rowsPerColumn;
      const downs = [Math.round(wanted), Math.floor(wanted), Math.ceil(wanted)]
        .filter(function (d) { return d >= 1 && d * 200 <= roomHigh; });
      if (downs.length) return { across: across, down: downs[0] };
    }
    return { across: 1, down: 1 };
  }

  function Place(element, width, height, ratio) {
    element.style.width = width / ratio + 'px';
    element.style.height = height / ratio + 'px';
  }

  function Layout() {
    const mode = $('display-mode').value;
    const shape = Shape();
    const ratio = window.devicePixelRatio || 1;
    const roomWide = Math.floor(area.clientWidth * ratio);
    const roomHigh = Math.floor(area.clientHeight * ratio);
    const fit = Fitting(roomWide, roomHigh, shape);
    canvas.hidden = mode === 'native';
    view.hidden = mode !== 'native';
    if (mode === 'whole') {
      const scale = WholeScale(roomWide, roomHigh, shape);
      Place(canvas, 320 * scale.across, 200 * scale.down, ratio);
    } else if (mode === 'native') {
      // Blocks of whole pixels, as large as fit, then filtered to the size.
      const across = Math.max(1, Math.floor(fit.width / 320));
      const down = Math.max(1, Math.floor(fit.height / 200));
      if (view.width !== 320 * across || view.height !== 200 * down) {
        view.width = 320 * across;
        view.height = 200 * down;
      }
      Place(view, fit.width, fit.height, ratio);
      CopyToView();
    } else {
      Place(canvas, fit.width, fit.height, ratio);
    }
  }
  new ResizeObserver(Layout).observe(area);
  window.addEventListener('resize', Layout);

  function CopyToView() {
    if (view.hidden) return;
    const context = view.getContext('2d', { alpha: false });
    context.imageSmoothingEnabled = false;
    context.drawImage(canvas, 0, 0, view.width, view.height);
  }
  zoomplay.ondraw = CopyToView;

  // ---- Messages
  function Status(text) { $('status').textContent = text; }

  function Paragraph(text, className) {
    const p = document.createElement('p');
    p.textContent = text;
    if (className) p.className = className;
    return p;
  }

  // buttons: the ids of the message's buttons to show.
  function ShowMessage(title, paragraphs, failed, buttons) {
    $('message-title').textContent = title;
    const text = $('message-text');
    text.replaceChildren();
    for (const p of paragraphs) if (p.text) text.appendChild(Paragraph(p.text, p.detail ? 'detail' : ''));
    $('message').classList.toggle('finished', !failed);
    for (const id of ['again', 'other-files', 'other-folder', 'message-demo'])
      $(id).hidden = (buttons || ['again']).indexOf(id) < 0;
    $('message').hidden = false;
    HideStarting();
  }
  function HideMessage() { $('message').hidden = true; }

  const kExitMeaning = {
    2: 'A file the player needs is not there.',
    3: 'A folder the player needs is not there.',
    4: 'Too many files are open.',
    5: 'A file cannot be read.',
    30: 'A file could not be read to its end.',
    31: 'A file could not be read.',
    64: 'The address or the options are not understood.',
    69: 'Videos cannot be made in the browser; GIF can.',
    73: 'The export could not be started.',
    74: 'The export could not be written.',
    203: 'The player ran out of memory.',
    255: 'The run was broken off.',
  };

  // The program's own explanation, in its words, without its name in front.
  function Explanation(result) {
    const lines = result.err.map(function (l) { return l.replace(/^zoomplay: /, ''); })
      .filter(function (l) { return l.trim() !== ''; });
    return lines.join('\n');
  }

  // What the visitor can do about a failure, in the page's own terms.
  function Advice(result) {
    const words = Explanation(result);
    const names = Object.keys(lastRun ? lastRun.files : {}).sort();
    const chosen = names.length ? 'The chosen files: ' + names.join(', ') + '.' : 'No files were chosen.';
    if (/no recording|recording file/.test(words))
      return 'None of the chosen files is a zoom*.fra recording that can be played. Choose a folder or files ' +
             'holding zoom*.fra recordings and their dijuit.dat, or play the live demo or a sample.\n' + chosen;
    if (/path file/.test(words) && result.exitCode === 2)
      return 'Recordings play with their path file, dijuit.dat, which was not among the chosen files. ' +
             'Choose the recordings together with it, or the folder that holds both.\n' + chosen;
    if (result.exitCode >= 2 && result.exitCode <= 31)
      return 'Choose or drop a folder or files holding dijuit.dat and zoom*.fra recordings.\n' + chosen;
    if (result.exitCode === 64) return 'The address of this page holds an option the player does not take.';
    return '';
  }

  function Ended(result) {
    $('stop').disabled = true;
    $('controls').hidden = true;
    $('gif').disabled = !(lastRun && zoomplay.step() > 0);
    HideStarting();
    UpdateStatus();
    if (result.exitCode === 0) {
      const found = Findings();
      Status('Finished after ' + zoomplay.step() + ' steps: ' + result.finalLine);
      ShowMessage('Finished', [{ text: 'Last played: ' + result.finalLine },
                               { text: found },
                               { text: 'Play again, or choose other recordings.' }], false,
                  ['again', 'other-files', 'message-demo']);
      return;
    }
    if (result.crash === 'stopped') return;
    let meaning = kExitMeaning[result.exitCode] || '';
    const target = lastRun ? OptionValue(lastRun.args, '--export') || '' : '';
    if (/\.(mp4|mkv|webm)$/i.test(target))
      meaning = 'Videos are made by the ffmpeg program, which a page cannot run; a GIF can be saved.';
    const paragraphs = [{ text: Advice(result) }];
    let own = Explanation(result);
    if (result.crash) own = 'The player stopped unexpectedly: ' + result.crash + (own ? '\n' + own : '');
    if (result.finalLine && result.finalLine.startsWith('Runtime error')) own += (own ? '\n' : '') + result.finalLine;
    // The program's own words and code, small, for those who know them.
    paragraphs.push({ text: own ? 'The player said: ' + own : 'Exit code ' + result.exitCode, detail: true });
    Status('Stopped');
    const wrongFiles = result.exitCode >= 2 && result.exitCode <= 31;
    ShowMessage(meaning || 'The player stopped', paragraphs, true,
                wrongFiles ? ['other-files', 'other-folder', 'message-demo'] : ['again', 'other-files', 'message-demo']);
  }

  // ---- Warnings the player writes while it plays, and what the page sees.
  const warnings = [];
  function Warn(text) {
    if (warnings.indexOf(text) >= 0) return;
    warnings.push(text);
    $('warnings').textContent = warnings.join('\n');
    $('warnings').hidden = false;
  }
  function ClearWarnings() {
    warnings.length = 0;
    $('warnings').textContent = '';
    $('warnings').hidden = true;
    // What holds for every run of this page stays.
    if (zoomplay.buildNotice()) Warn(zoomplay.buildNotice());
  }

  // A picture of one colour for this many steps has nothing to show: its
  // values cannot be the ones its path file was made with.
  const kUniformSteps = 100;
  let uniform = { since: 0, run: null };
  function WatchPicture() {
    if (!lastRun || !lastRun.run) return;
    const frame = zoomplay.frame();
    let same = true;
    for (let i = 1; i < frame.length && same; i += 1) same = frame[i] === frame[0];
    const step = zoomplay.step();
    if (uniform.run !== lastRun.run || !same) uniform = { since: same ? step : -1, run: lastRun.run };
    else if (uniform.since < 0) uniform.since = step;
    if (same && step >= 1 && step - uniform.since >= kUniformSteps) Warn(UniformText(step - uniform.since));
  }
  function UniformText() {
    return 'The picture has stayed one colour for ' + kUniformSteps + ' steps and more: the recording\'s ' +
           'values do not make a picture with this path file (a recording of another path file, or not a ' +
           'recording at all).';
  }
  function Findings() { return warnings.join('\n'); }

  // A line of the player's in the page's terms: the files are the chosen
  // ones, and the page has no command line to name a path file on.
  function WebWords(line) {
    return line.replace(/^zoomplay: /, '').replace(/'\/play\//g, "'")
      .replace(/ \(name that one with --path FILE\)/, ' (choose the recording together with that one)');
  }

  // ---- The status line: step, recording, palette speed.
  function ScriptedSpeed(args, step) {
    let speed = 0;
    for (const key of (OptionValue(args, '--keys') || '').split(',')) {
      const m = key.match(/^(\d+):(up|down)$/);
      if (m && Number(m[1]) <= step) speed += m[2] === 'up' ? 1 : -1;
    }
    return speed;
  }
  function UpdateStatus() {
    if (!lastRun || !lastRun.run) return;
    const step = zoomplay.step();
    const parts = ['Step ' + step];
    const recording = zoomplay.recording();
    parts.push(lastRun.source.kind === 'demo' ? 'the live demo' : recording || '');
    const speed = zoomplay.paletteSpeed() + ScriptedSpeed(lastRun.args, step);
    parts.push('palette speed ' + (speed > 0 ? '+' : '') + speed);
    if (lastRun.behind) parts.push(lastRun.behind);
    if (zoomplay.paused()) parts.push('paused');
    else if (document.visibilityState === 'hidden') parts.push('held while out of sight');
    if (zoomplay.running()) Status(parts.filter(Boolean).join(' · '));
  }
  setInterval(function () {
    if (!zoomplay.running()) return;
    UpdateStatus();
    WatchPicture();
    if (zoomplay.step() >= 1) HideStarting();
  }, 200);

  // ---- Starting: the poster goes, a progress shows until the first picture.
  function ShowStarting(text) {
    $('starting-text').textContent = text;
    $('starting').hidden = false;
  }
  function HideStarting() { $('starting').hidden = true; }

  // ---- Playing
  // source: {kind: 'demo'} | {kind: 'files'} | {kind: 'sample', name}
  function Play(source) {
    source = source || (Object.keys(chosenFiles).length ? { kind: 'files' } : { kind: 'demo' });
    HideMessage();
    ClearWarnings();
    $('poster').hidden = true;
    let args = SeededArguments();
    let files = {};
    if (source.kind === 'files') {
      files = chosenFiles;
      args = args.filter(function (a) { return a !== '--demo'; });
    } else if (source.kind === 'sample') {
      files = source.files;
      args = WithoutPositionals(args).filter(function (a) { return a !== '--demo'; }).concat([source.name]);
    } else if (!HasOption(args, '--demo') && Positional(args) === null) {
      args.push('--demo');
    }
    lastRun = { args: args, files: files, source: source };
    Layout();
    $('stop').disabled = false;
    $('gif').disabled = false;
    $('controls').hidden = false;
    $('pause').textContent = '❚❚ Pause';
    ShowControls();
    const label = source.kind === 'files' ? Object.keys(files).length + ' files'
                : source.kind === 'sample' ? 'the sample ' + source.title : 'the live demo';
    Status('Starting ' + label + '…');
    ShowStarting('Starting ' + label + '…');
    area.focus();
    const mine = lastRun;
    if (source.kind === 'demo') WatchPace(mine);
    // A run ended by the next one has nothing more to say.
    zoomplay.start(args, files, { tag: mine }).then(function (result) { if (lastRun === mine) Ended(result); });
  }

  // The single-threaded build may fall behind the demo's 70 steps a second
  // where the zoom is deep: the status says how far it keeps the pace.
  const kPaceEveryMs = 2000;
  const kDemoRate = 70;
  function WatchPace(mine) {
    let before = null;
    const timer = setInterval(function () {
      const run = mine.run;
      if (lastRun !== mine || (run && run.ended)) { clearInterval(timer); return; }
      if (!run || run.build !== 'st' || HasOption(mine.args, '--rate')) return;
      // A held run keeps no pace: it is measured afresh once it goes on.
      if (zoomplay.paused() || document.visibilityState === 'hidden') {
        before = null;
        mine.behind = '';
        return;
      }
      const now = { time: performance.now(), steps: run.host.steps() };
      if (before && now.steps > before.steps) {
        const rate = (now.steps - before.steps) * 1000 / (now.time - before.time);
        mine.behind = rate < kDemoRate * 0.95 ? Math.round(rate) + ' of ' + kDemoRate + ' steps a second' : '';
      }
      before = now;
    }, kPaceEveryMs);
  }

  zoomplay.onstart = function (run) {
    if (!run.tag) return;
    run.tag.run = run;
    run.onerr = function (line) {
      const text = WebWords(line);
      // A failure's explanation is the message's; what comes while playing is a warning.
      if (run.host.steps() > 0 || /played as|left out/.test(text)) Warn('The player says: ' + text);
    };
  };

  function PlayDemo() {
    chosenFiles = {};
    $('files').textContent = '';
    $('demo').hidden = true;
    $('play').textContent = 'Play the live demo';
    Play({ kind: 'demo' });
  }

  $('play').addEventListener('click', function () { Play(); });
  $('big-play').addEventListener('click', function () { Play(); });
  $('again').addEventListener('click', function () { Play(lastRun ? lastRun.source : null); });
  $('demo').addEventListener('click', PlayDemo);
  $('message-demo').addEventListener('click', PlayDemo);
  $('stop').addEventListener('click', function () { zoomplay.stop(); });

  // ---- Samples: recordings made with the page, fetched when first played.
  const sampleFiles = {};
  async function Fetched(name) {
    if (!sampleFiles[name]) {
      sampleFiles[name] = fetch('samples/' + name).then(function (r) {
        if (!r.ok) throw new Error('samples/' + name + ': ' + r.status);
        return r.arrayBuffer();
      }).then(function (b) { return new Uint8Array(b); });
      sampleFiles[name].catch(function () { delete sampleFiles[name]; });
    }
    return sampleFiles[name];
  }
  async function PlaySample(button) {
    const name = button.dataset.name;
    Status('Fetching the sample ' + button.textContent + '…');
    $('poster').hidden = true;
    ShowStarting('Fetching the sample ' + button.textContent + '…');
    try {
      const [path, recording] = await Promise.all([Fetched('dijuit.dat'), Fetched(name)]);
      const files = { 'dijuit.dat': path };
      files[name] = recording;
      Play({ kind: 'sample', name: name, title: button.textContent, files: files });
    } catch (e) {
      ShowMessage('The sample could not be fetched', [{ text: 'Check the connection and try again.' },
                                                      { text: String(e.message || e), detail: true }], true,
                  ['message-demo']);
    }
  }
  for (const button of document.querySelectorAll('.sample'))
    button.addEventListener('click', function () { PlaySample(button); });

  // ---- Files: picked or dropped, folders included; a folder's own name
  // is left off, so its files are where the player looks.
  function UseFiles(entries) {
    chosenFiles = {};
    for (const e of entries) chosenFiles[e.name] = e.bytes;
    const names = Object.keys(chosenFiles).sort();
    $('files').textContent = names.length ? 'Your files: ' + names.join(', ') : '';
    $('play').textContent = names.length ? 'Play your files' : 'Play the live demo';
    $('demo').hidden = names.length === 0;
    Play(names.length ? { kind: 'files' } : { kind: 'demo' });
  }

  function WithoutTopFolder(path) {
    const parts = path.split('/');
    return parts.length > 1 ? parts.slice(1).join('/') : path;
  }

  async function ReadPicked(input, topFolder) {
    const entries = [];
    for (const file of input.files) {
      const name = topFolder ? WithoutTopFolder(file.webkitRelativePath || file.name) : file.name;
      entries.push({ name: name, bytes: new Uint8Array(await file.arrayBuffer()) });
    }
    input.value = '';
    UseFiles(entries);
  }
  $('pick-files').addEventListener('change', function (e) { ReadPicked(e.target, false); });
  $('pick-folder').addEventListener('change', function (e) { ReadPicked(e.target, true); });
  // Buttons rather than labels: they take the focus and Enter.
  for (const [button, input] of [['choose-files', 'pick-files'], ['choose-folder', 'pick-folder'],
                                 ['other-files', 'pick-files'], ['other-folder', 'pick-folder']])
    $(button).addEventListener('click', function () { $(input).click(); });

  function ReadEntry(entry, prefix, entries) {
    return new Promise(function (resolve) {
      if (entry.isFile) {
        entry.file(async function (file) {
          entries.push({ name: prefix + file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
          resolve();
        }, function () { resolve(); });
        return;
      }
      const reader = entry.createReader();
      const children = [];
      const More = function () {
        reader.readEntries(function (batch) {
          if (batch.length === 0) {
            Promise.all(children.map(function (c) { return ReadEntry(c, prefix + entry.name + '/', entries); }))
              .then(resolve);
            return;
          }
          children.push.apply(children, batch);
          More();
        }, function () { resolve(); });
      };
      More();
    });
  }

  async function ReadDropped(transfer) {
    const entries = [];
    const items = Array.from(transfer.items || []).map(function (i) { return i.webkitGetAsEntry && i.webkitGetAsEntry(); })
      .filter(Boolean);
    if (items.length === 0) {
      for (const file of transfer.files) entries.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    } else if (items.length === 1 && items[0].isDirectory) {
      // One folder: its contents, as if the player had been started in it.
      await ReadEntry(items[0], '', entries);
      for (const e of entries) e.name = WithoutTopFolder(e.name);
    } else {
      for (const item of items) await ReadEntry(item, '', entries);
    }
    UseFiles(entries);
  }

  let dragDepth = 0;
  document.addEventListener('dragenter', function (e) { e.preventDefault(); ++dragDepth; $('drop-hint').hidden = false; });
  document.addEventListener('dragleave', function () { if (--dragDepth <= 0) { dragDepth = 0; $('drop-hint').hidden = true; } });
  document.addEventListener('dragover', function (e) { e.preventDefault(); });
  document.addEventListener('drop', function (e) {
    e.preventDefault();
    dragDepth = 0;
    $('drop-hint').hidden = true;
    ReadDropped(e.dataTransfer);
  });

  // ---- The controls over the picture: what the keys do, for touch and
  // mouse. They fade after a while without the pointer and come back with it.
  let idleTimer = 0;
  function ShowControls() {
    $('controls').classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(function () {
      if (!$('controls').contains(document.activeElement)) $('controls').classList.add('idle');
    }, 4000);
  }
  for (const type of ['pointermove', 'pointerdown', 'touchstart', 'focusin'])
    area.addEventListener(type, ShowControls, { passive: true });
  function SetPaused(paused) {
    zoomplay.pause(paused);
    $('pause').textContent = paused ? '▶ Resume' : '❚❚ Pause';
    $('pause').setAttribute('aria-label', paused ? 'Resume' : 'Pause');
    UpdateStatus();
  }
  $('pause').addEventListener('click', function () { SetPaused(!zoomplay.paused()); });
  $('slower').addEventListener('click', function () { zoomplay.press('ArrowDown'); });
  $('faster').addEventListener('click', function () { zoomplay.press('ArrowUp'); });
  $('next').addEventListener('click', function () { zoomplay.press('Enter'); });
  $('end').addEventListener('click', function () { zoomplay.press('Escape'); });

  // ---- Fullscreen: the picture area; in it Escape still reaches the
  // player where the browser lets a page lock it.
  let hintTimer = 0;
  function ToggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (area.requestFullscreen) area.requestFullscreen().catch(function () {});
  }
  document.addEventListener('fullscreenchange', function () {
    const full = document.fullscreenElement !== null;
    const lock = navigator.keyboard && navigator.keyboard.lock;
    if (full && lock) navigator.keyboard.lock(['Escape']).catch(function () {});
    if (!full && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    const help = touchOnly ? 'Leave fullscreen with the button below the picture.'
               : lock ? 'In fullscreen Escape goes to the player: press and hold Escape, press F11 or Alt+Enter, ' +
                        'or use the button below the picture, to leave.'
                      : 'Escape leaves fullscreen here; this browser keeps it from the player.';
    $('fullscreen-help').textContent = full ? help : '';
    // The page's own text is out of sight in fullscreen: the way out is
    // shown over the picture for a while, and as a button for good.
    $('fullscreen-hint').textContent = help;
    $('fullscreen-hint').hidden = !full;
    $('leave-fullscreen').hidden = !full;
    $('controls').hidden = !full && !zoomplay.running();
    if (full) ShowControls();
    clearTimeout(hintTimer);
    if (full) hintTimer = setTimeout(function () { $('fullscreen-hint').hidden = true; }, 5000);
    Layout();
  });
  $('fullscreen').addEventListener('click', ToggleFullscreen);
  $('leave-fullscreen').addEventListener('click', function () { if (document.fullscreenElement) document.exitFullscreen(); });

  // ---- Keys: the player's four while a run plays; F11 and Alt+Enter for
  // fullscreen. Enter on a focused button presses the button. Everything
  // else stays the browser's.
  document.addEventListener('keydown', function (e) {
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      ToggleFullscreen();
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const target = e.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT')) return;
    if (target && target.tagName === 'BUTTON' && (e.key === 'Enter' || e.key === ' ')) return;
    if (!zoomplay.running() || !zoomplay.playerKey(e.key)) return;
    e.preventDefault();
    zoomplay.press(e.key);
  });

  // ---- A hidden tab holds the run (player.js asks at every step); the
  // status says so when it comes back.
  document.addEventListener('visibilitychange', UpdateStatus);

  // ---- GIF: the run so far, made again without a picture by the same
  // program with its seed, its files and the keys it took, through its
  // own exporter. Its warnings are shown as they come.
  function KeyScript(args, extra) {
    const given = OptionValue(args, '--keys') || '';
    return [given, extra].filter(function (s) { return s; }).join(',');
  }

  function WithoutOptions(args, names) {
    const out = [];
    for (let i = 0; i < args.length; ++i) {
      if (names.indexOf(args[i]) >= 0) { ++i; continue; }
      out.push(args[i]);
    }
    return out;
  }

  // What a GIF of one step in `every` plays like: its delays are whole
  // hundredths of a second, at least 2.
  function GifPace(rate, every) {
    if (!(rate > 0)) return 'The GIF plays as fast as GIF goes, 50 frames/s.';
    const delay = Math.max(2, 100 * every / rate);
    const frames = 100 / delay;
    const stepsPerSecond = frames * every;
    if (stepsPerSecond < rate * 0.995)
      return 'A GIF plays at most 50 frames/s, so with every step it plays slower than ' + rate + ' steps/s: ' +
             (stepsPerSecond / rate).toFixed(2) + ' times the speed. One step in ' + Math.ceil(rate / 50) +
             ' keeps the pace.';
    return 'The GIF keeps the pace of ' + rate + ' steps/s with one step in ' + every + '.';
  }

  function ShowGifPanel(text, warning, fewer) {
    $('gif-text').textContent = text;
    $('gif-warning').textContent = warning || '';
    $('gif-warning').hidden = !warning;
    $('gif-fewer').hidden = !fewer;
    if (fewer) {
      $('gif-fewer').textContent = 'Make it with one step in ' + fewer;
      $('gif-fewer').dataset.every = String(fewer);
    }
    $('gif-panel').hidden = false;
  }

  async function SaveGif(every) {
    if (!lastRun || !lastRun.run) return;
    const steps = zoomplay.step();
    if (steps === 0) return;
    if (exporting) exporting.stop();
    every = every || 1;
    const mine = {};
    exporting = mine;
    $('gif').disabled = true;
    const keys = KeyScript(lastRun.args, zoomplay.takenKeyScript(lastRun.run));
    const target = '/play/zoomplay.gif';
    const args = WithoutOptions(lastRun.args, ['--keys', '--max-steps', '--export', '--every', '--last-frame'])
      .concat(keys ? ['--keys', keys] : [], ['--max-steps', String(steps), '--export', target],
              every > 1 ? ['--every', String(every)] : []);
    const rate = Number(OptionValue(lastRun.args, '--rate') || 70);
    const pace = GifPace(rate, every);
    const what = 'Making a GIF of ' + steps + ' steps' + (every > 1 ? ', one in ' + every : '') + '…';
    let warning = '';
    let fewer = 0;
    ShowGifPanel(what + '\n' + pace, '', rate > 50 && every === 1 ? Math.ceil(rate / 50) : 0);
    Status(what);
    const run = zoomplay.run(args, lastRun.files, { build: 'st', wanted: [target] });
    mine.stop = run.stop;
    run.onerr = function (line) {
      const text = WebWords(line);
      if (!/heading for/.test(text)) return;
      const m = text.match(/one step in (\d+)/);
      const size = text.match(/heading for ((about )?[0-9,.]+ MB)/);
      warning = 'This GIF is heading for ' + (size ? size[1] + ' or more' : 'a large size') +
                '. GIF viewers hold every frame in memory, and many fail on one this large.';
      fewer = m ? Number(m[1]) : 0;
      ShowGifPanel(what + '\n' + pace, warning, fewer);
    };
    const progress = setInterval(function () {
      Status('Making a GIF: step ' + run.host.steps() + ' of ' + steps);
    }, 250);
    const result = await run.finished;
    clearInterval(progress);
    if (exporting !== mine) return;
    exporting = null;
    $('gif').disabled = false;
    if (result.exitCode !== 0 || !result.files[target]) {
      if (result.crash === 'stopped') return;
      Status('No GIF');
      $('gif-panel').hidden = true;
      ShowMessage('The GIF could not be made', [{ text: Explanation(result) || 'Exit code ' + result.exitCode }], true,
                  ['again']);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([result.files[target]], { type: 'image/gif' }));
    const seed = OptionValue(lastRun.args, '--seed');
    link.download = 'zoomplay-' + seed + '-' + steps + (every > 1 ? '-every' + every : '') + '.gif';
    document.body.appendChild(link);
    link.click();
    link.remove();
    const size = (result.files[target].length / 1e6).toFixed(1) + ' MB';
    Status('GIF of ' + steps + ' steps saved (' + size + ')');
    ShowGifPanel('Saved a GIF of ' + steps + ' steps' + (every > 1 ? ', one in ' + every : '') + ', ' + size + '.\n' +
                 pace, warning, fewer);
  }
  $('gif').addEventListener('click', function () { SaveGif(1); });
  $('gif-fewer').addEventListener('click', function () { SaveGif(Number($('gif-fewer').dataset.every)); });
  $('gif-close').addEventListener('click', function () {
    if (exporting) { exporting.stop(); exporting = null; $('gif').disabled = false; }
    $('gif-panel').hidden = true;
  });

  // ---- First contact: the poster, the hint for this kind of device, and
  // the program fetched and compiled before Play is pressed.
  $('hint').textContent = touchOnly
    ? 'Tap the picture for the controls: pause, palette speed, next recording, end. Your own recordings: the Files… and Folder… buttons.'
    : 'Keys: Up and Down change the palette speed, Enter ends the recording, Escape ends the run; ' +
      'F11 or Alt+Enter for fullscreen. Drop a folder or files holding dijuit.dat and zoom*.fra recordings anywhere on the page.';
  ClearWarnings();
  zoomplay.preload();
  Layout();
})();
