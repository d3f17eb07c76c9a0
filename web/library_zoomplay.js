// The page's side of the web display (src/platform/display_web.cpp). Each
// run gets a host object from the page as Module.zoomplayHost; the waits
// suspend the player's loop (ASYNCIFY) until the browser calls back.
mergeInto(LibraryManager.library, {
  // Wakes the player's loop. When it then runs to the end of main, the
  // program ends with main's value, as natively; the end through exit()
  // (a fatal failure) is no error of the page's.
  $ZoomplayWake: function (wakeUp, value) {
    Asyncify.asyncPromiseHandlers = {
      resolve: function (code) {
        try {
          exit(code);
        } catch (e) {
          if (!(e instanceof ExitStatus)) throw e;
        }
      },
      reject: function (e) {
        if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
      },
    };
    wakeUp(value);
  },

  zoomplay_attach: function (memory, registers, presented) {
    Module['zoomplayHost'].attach(function () { return HEAPU8; }, memory, registers, presented);
  },

  zoomplay_show: function (pixels, bytes) {
    Module['zoomplayHost'].show(HEAPU8.subarray(pixels, pixels + bytes));
  },

  zoomplay_wait_frame__deps: ['$ZoomplayWake'],
  zoomplay_wait_frame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['zoomplayHost'].waitFrame(function (time) { ZoomplayWake(wakeUp, time); });
    });
  },

  zoomplay_yield__deps: ['$ZoomplayWake'],
  zoomplay_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['zoomplayHost'].yieldTurn(function () { ZoomplayWake(wakeUp, 0); });
    });
  },

  zoomplay_take_key: function () {
    return Module['zoomplayHost'].takeKey();
  },

  zoomplay_held: function () {
    return Module['zoomplayHost'].held() ? 1 : 0;
  },

  // A page starts no programs: a video export ends as it does on a machine
  // without ffmpeg.
  memfd_create__deps: ['$setErrNo'],
  memfd_create: function () {
    setErrNo({{{ cDefine('ENOSYS') }}});
    return -1;
  },
  posix_spawnp: function () {
    return {{{ cDefine('ENOSYS') }}};
  },
});
