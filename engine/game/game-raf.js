// Animation frames on the script side: the queue of callbacks the engine runs on paced ticks,
// the preferred frame rate, the game clock behind performance.now and, on a fixed clock, Date.
(function () {
  var g = globalThis;
  var queue = [];
  var cancelled = {};
  var nextId = 1;

  g.requestAnimationFrame = function (cb) {
    if (typeof cb !== 'function') throw new TypeError('requestAnimationFrame: 参数必须是函数');
    var id = nextId++;
    queue.push({ id: id, cb: cb });
    return id;
  };

  g.cancelAnimationFrame = function (id) {
    for (var i = 0; i < queue.length; i++) {
      if (queue[i].id === id) { queue.splice(i, 1); return; }
    }
    // Not queued: perhaps a callback of the batch now running that has not run yet.
    cancelled[id] = true;
  };

  g.__gameRafPending = function () { return queue.length; };

  // Callbacks registered during the batch go into the next one.
  g.__gameRunRaf = function (ts) {
    var batch = queue;
    queue = [];
    cancelled = {};
    for (var i = 0; i < batch.length; i++) {
      if (cancelled[batch[i].id]) continue;
      g.__gameCall(batch[i].cb, null, [ts]);
    }
    cancelled = {};
    return batch.length;
  };

  var wx = g.wx;
  if (wx) {
    wx.setPreferredFramesPerSecond = function (fps) {
      if (typeof __game_set_fps === 'function') __game_set_fps(Number(fps));
    };
  }

  if (typeof __game_now !== 'function') return;
  var now = function () { return __game_now(); };
  var installed = false;
  try {
    g.performance.now = now;
    installed = typeof g.performance === 'object' && g.performance !== null && g.performance.now === now;
  } catch (e) {}
  if (!installed) g.performance = { now: now };
  if (wx) {
    var previous = typeof wx.getPerformance === 'function' ? wx.getPerformance : null;
    wx.getPerformance = function () {
      var p = previous ? previous.apply(wx, arguments) : {};
      if (p === null || typeof p !== 'object') p = {};
      p.now = now;
      return p;
    };
  }

  // On a fixed clock, wall-clock time follows the game clock.
  if (typeof __game_clock_fixed === 'function' && __game_clock_fixed()) {
    var RealDate = g.Date;
    var base = RealDate.now() - __game_now();
    var GameDate = function Date() {
      if (!new.target) return new RealDate(base + __game_now()).toString();
      if (arguments.length === 0) return new RealDate(Math.floor(base + __game_now()));
      return Reflect.construct(RealDate, arguments);
    };
    GameDate.now = function () { return Math.floor(base + __game_now()); };
    GameDate.parse = RealDate.parse;
    GameDate.UTC = RealDate.UTC;
    GameDate.prototype = RealDate.prototype;
    g.Date = GameDate;
  }
})();
