// wx.createWorker for games: one worker at a time, whose scripts run on a thread of their own.
// Messages cross as __wclone packets through the natives; the engine calls
// __gameWorkerDeliver and __gameWorkerEvent when the worker has sent something.
(function () {
  var g = globalThis;
  if (typeof g.__game_worker !== 'function') return;
  var active = null;

  function make() {
    var state = { dead: false, message: [], error: [], processKilled: [] };
    function on(kind) {
      return function (fn) { if (typeof fn === 'function') state[kind].push(fn); };
    }
    state.api = {
      postMessage: function (message, transfer) {
        if (state.dead) return;
        var p = __wclone.pack(message, transfer);
        __game_worker_post(p[0], p[1], p[2]);
      },
      onMessage: on('message'),
      onError: on('error'),
      onProcessKilled: on('processKilled'),
      terminate: function () {
        state.dead = true;
        if (active === state) {
          active = null;
          __game_worker('terminate');
        }
      },
      getCameraFrameData: function () { return undefined; },
      testOnProcessKilled: function () {
        if (!state.dead && active === state) __game_worker('kill');
      }
    };
    return state;
  }

  if (g.wx) {
    g.wx.createWorker = function (path) {
      if (g.__gameWorkersSubpackage === true && g.__gameWorkersReady !== true)
        throw new Error('createWorker:fail worker 分包还没下载（game.json workers.isSubpackage 为 true，先调 wx.preDownloadSubpackage({ packageType: "workers" })）');
      var failed = __game_worker('create', String(path));
      if (failed) throw new Error(failed);
      if (active) active.dead = true;
      active = make();
      return active.api;
    };
  }

  function callEach(list, arg) {
    var copy = list.slice();
    for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], undefined, [arg]);
    return copy.length;
  }

  g.__gameWorkerDeliver = function () {
    var taken = __game_worker_take();
    if (taken === null || !active) return 0;
    return callEach(active.message, __wclone.decode(taken[0], taken[1]));
  };

  g.__gameWorkerEvent = function (kind, result) {
    if (kind === 'deliver') return g.__gameWorkerDeliver();
    var target = active;
    if (!target) return 0;
    if (kind === 'processKilled') {
      target.dead = true;
      active = null;
    }
    var list = kind === 'error' ? target.error : kind === 'processKilled' ? target.processKilled : [];
    return callEach(list, result);
  };
})();
