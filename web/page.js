// The page around the player: the picture's layout, the buttons, files
// picked or dropped, keys, fullscreen, the messages and the GIF download.
'use strict';

(function () {
  const $ = function (id) { return document.getElementById(id); };
  const area = $('area');
  const canvas = $('screen');
  let chosenFiles = {};       // name -> Uint8Array
  let lastRun = null;         // {args, files, run} of the run on the canvas
  let exporting = false;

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

  function Positional(args) {
    // The options that take a value, as the program has them.
    const valued = ['--seed', '--keys', '--max-steps', '--rate', '--scale', '--export', '--every', '--video-size',
                    '--last-frame'];
    for (let i = 0; i < args.length; ++i) {
      if (valued.indexOf(args[i]) >= 0) { ++i; continue; }
      if (!args[i].startsWith('-')) return args[i];
    }
    return null;
  }

  // ---- The picture: the largest rectangle of its shape in the area, in
  // whole device pixels, centred; black around it.
  function Layout() {
    const args = lastRun ? lastRun.args : AddressArguments();
    // The canvas is the display's own size: its shape is that of square pixels.
    const shape = HasOption(args, '--no-aspect') ? canvas.width / canvas.height : 4 / 3;
    const ratio = window.devicePixelRatio || 1;
    const roomWide = Math.floor(area.clientWidth * ratio);
    const roomHigh = Math.floor(area.clientHeight * ratio);
    let width = Math.min(roomWide, Math.floor(roomHigh * shape));
    let height = Math.round(width / shape);
    if (height > roomHigh) { height = roomHigh; width = Math.floor(height * shape); }
    canvas.style.width = Math.max(0, width) / ratio + 'px';
    canvas.style.height = Math.max(0, height) / ratio + 'px';
  }
  new ResizeObserver(Layout).observe(area);
  window.addEventListener('resize', Layout);

  // ---- Messages
  function Status(text) { $('status').textContent = text; }

  function ShowMessage(title, text, failed) {
    $('message-title').textContent = title;
    $('message-text').textContent = text;
    $('message').classList.toggle('finished', !failed);
    $('message').hidden = false;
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

  function Ended(result) {
    $('stop').disabled = true;
    $('gif').disabled = !(lastRun && zoomplay.step() > 0);
    if (result.exitCode === 0) {
      Status('Finished after ' + zoomplay.step() + ' steps: ' + result.finalLine);
      ShowMessage('Finished', 'Last played: ' + result.finalLine + '\nPlay again, or choose other recordings.', false);
      return;
    }
    if (result.crash === 'stopped') return;
    let meaning = kExitMeaning[result.exitCode] || '';
    const target = lastRun ? lastRun.args[lastRun.args.indexOf('--export') + 1] || '' : '';
    if (lastRun && HasOption(lastRun.args, '--export') && /\.(mp4|mkv|webm)$/i.test(target))
      meaning = 'Videos are made by the ffmpeg program, which a page cannot run; a GIF can be saved.';
    let text = Explanation(result);
    if (result.crash) text = 'The player stopped unexpectedly: ' + result.crash + (text ? '\n' + text : '');
    if (result.finalLine && result.finalLine.startsWith('Runtime error')) text += '\n(' + result.finalLine + ')';
    // The player's current directory is what was chosen or dropped.
    if (result.exitCode >= 2 && result.exitCode <= 31) {
      const names = Object.keys(lastRun ? lastRun.files : {}).sort();
      text += '\n\n' + (names.length ? 'The chosen files: ' + names.join(', ') + '.' : 'No files were chosen.') +
              '\nChoose or drop a folder or files holding dijuit.dat and zoom*.fra recordings.';
    }
    Status('Stopped');
    ShowMessage(meaning || 'The player stopped', text || 'exit code ' + result.exitCode, true);
  }

  function Play() {
    HideMessage();
    let args = SeededArguments();
    const files = chosenFiles;
    const haveFiles = Object.keys(files).length > 0;
    if (haveFiles) {
      args = args.filter(function (a) { return a !== '--demo'; });
    } else if (!HasOption(args, '--demo') && Positional(args) === null) {
      args.push('--demo');
    }
    lastRun = { args: args, files: files };
    Layout();
    $('stop').disabled = false;
    $('gif').disabled = false;
    Status(haveFiles ? 'Playing ' + Object.keys(files).length + ' files' : 'Playing the live demo');
    area.focus();
    const mine = lastRun;
    if (!haveFiles) WatchPace(mine);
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
      const now = { time: performance.now(), steps: run.host.steps() };
      if (before && now.steps > before.steps) {
        const rate = (now.steps - before.steps) * 1000 / (now.time - before.time);
        Status('Playing the live demo' + (rate < kDemoRate * 0.95
          ? ': ' + Math.round(rate) + ' of ' + kDemoRate + ' steps a second (single-threaded build)' : ''));
      }
      before = now;
    }, kPaceEveryMs);
  }

  zoomplay.onstart = function (run) {
    if (run.tag) run.tag.run = run;
  };

  $('play').addEventListener('click', Play);
  $('again').addEventListener('click', Play);
  $('stop').addEventListener('click', function () { zoomplay.stop(); });

  // ---- Files: picked or dropped, folders included; a folder's own name
  // is left off, so its files are where the player looks.
  function UseFiles(entries) {
    chosenFiles = {};
    for (const e of entries) chosenFiles[e.name] = e.bytes;
    const names = Object.keys(chosenFiles).sort();
    $('files').textContent = names.length ? 'Files: ' + names.join(', ') : '';
    $('play').textContent = names.length ? 'Play the files' : 'Play the live demo';
    Play();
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
    const help = lock ? 'In fullscreen Escape goes to the player: press and hold Escape, or press F11 or Alt+Enter, to leave.'
                      : 'Escape leaves fullscreen here; this browser keeps it from the player.';
    $('fullscreen-help').textContent = full ? help : '';
    // The page's own text is out of sight in fullscreen: the way out is
    // shown over the picture for a while.
    $('fullscreen-hint').textContent = help;
    $('fullscreen-hint').hidden = !full;
    clearTimeout(hintTimer);
    if (full) hintTimer = setTimeout(function () { $('fullscreen-hint').hidden = true; }, 5000);
    Layout();
  });
  $('fullscreen').addEventListener('click', ToggleFullscreen);

  // ---- Keys: the player's four while a run plays; F11 and Alt+Enter for
  // fullscreen. Everything else stays the browser's.
  document.addEventListener('keydown', function (e) {
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      ToggleFullscreen();
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const target = e.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT')) return;
    if (!zoomplay.running() || !zoomplay.playerKey(e.key)) return;
    e.preventDefault();
    zoomplay.press(e.key);
  });

  // ---- GIF: the run so far, made again without a picture by the same
  // program with its seed, its files and the keys it took, through its
  // own exporter.
  function KeyScript(args, extra) {
    const i = args.indexOf('--keys');
    const given = i >= 0 ? args[i + 1] : '';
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

  async function SaveGif() {
    if (!lastRun || !lastRun.run || exporting) return;
    const steps = zoomplay.step();
    if (steps === 0) return;
    exporting = true;
    $('gif').disabled = true;
    const keys = KeyScript(lastRun.args, zoomplay.takenKeyScript(lastRun.run));
    const target = '/play/zoomplay.gif';
    const args = WithoutOptions(lastRun.args, ['--keys', '--max-steps', '--export', '--every', '--last-frame'])
      .concat(keys ? ['--keys', keys] : [], ['--max-steps', String(steps), '--export', target]);
    Status('Making a GIF of ' + steps + ' steps…');
    const run = zoomplay.run(args, lastRun.files, { build: 'st', wanted: [target] });
    const progress = setInterval(function () { Status('Making a GIF: step ' + run.host.steps() + ' of ' + steps); }, 250);
    const result = await run.finished;
    clearInterval(progress);
    exporting = false;
    $('gif').disabled = false;
    if (result.exitCode !== 0 || !result.files[target]) {
      Status('No GIF');
      ShowMessage('The GIF could not be made', Explanation(result) || 'exit code ' + result.exitCode, true);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([result.files[target]], { type: 'image/gif' }));
    const seed = lastRun.args[lastRun.args.indexOf('--seed') + 1];
    link.download = 'zoomplay-' + seed + '-' + steps + '.gif';
    document.body.appendChild(link);
    link.click();
    link.remove();
    Status('GIF of ' + steps + ' steps saved');
  }
  $('gif').addEventListener('click', SaveGif);

  Layout();
  Status(zoomplay.build() === 'mt' ? 'Ready (threaded)' : 'Ready (single-threaded)');
})();
