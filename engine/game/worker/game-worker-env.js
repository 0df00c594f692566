// The environment of a game's worker scripts: `worker`, `console` and timers over the worker
// thread's natives. The thread's loop calls __wNextDue, __wRunTimers and __wDeliver.
(function () {
  var g = globalThis;
  g.GameGlobal = g;

  function report(e) {
    var message = e && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e);
    var stack = e && typeof e === 'object' && typeof e.stack === 'string' ? e.stack : '';
    __w_error(message, stack);
  }
  g.__wReport = report;

  function piece(v) {
    if (typeof v === 'string') return v;
    if (v instanceof Error) {
      var text = (v.name ? String(v.name) : 'Error') + ': ' + v.message;
      return typeof v.stack === 'string' && v.stack ? text + '\n' + v.stack : text;
    }
    try {
      var json = JSON.stringify(v);
      return json === undefined ? String(v) : json;
    } catch (e) {
      return String(v);
    }
  }
  function format(args) {
    var parts = [];
    for (var i = 0; i < args.length; i++) parts.push(piece(args[i]));
    return parts.join(' ');
  }
  var console = {};
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    console[level] = function () { __w_print(level, format(arguments)); };
  });
  g.console = console;

  var timers = new Map();
  var nextId = 1;
  function add(callback, delay, rest, repeat) {
    if (typeof callback !== 'function') return 0;
    var d = typeof delay === 'number' ? delay : 0;
    if (!(d > 0)) d = 0;
    var id = nextId++;
    timers.set(id, { id: id, callback: callback, args: rest, due: __w_now() + d, period: repeat ? Math.max(1, d) : 0 });
    return id;
  }
  g.setTimeout = function (callback, delay) {
    return add(callback, delay, Array.prototype.slice.call(arguments, 2), false);
  };
  g.setInterval = function (callback, delay) {
    return add(callback, delay, Array.prototype.slice.call(arguments, 2), true);
  };
  g.clearTimeout = g.clearInterval = function (id) { timers.delete(id); };

  g.__wNextDue = function () {
    var now = __w_now(), best = -1;
    timers.forEach(function (t) {
      var wait = Math.max(0, t.due - now);
      if (best < 0 || wait < best) best = wait;
    });
    return best;
  };
  g.__wRunTimers = function () {
    var now = __w_now(), due = [];
    timers.forEach(function (t) { if (t.due <= now) due.push(t); });
    due.sort(function (a, b) { return a.due - b.due || a.id - b.id; });
    for (var i = 0; i < due.length; i++) {
      var t = due[i];
      if (timers.get(t.id) !== t) continue;
      if (t.period > 0) t.due = now + t.period;
      else timers.delete(t.id);
      try {
        t.callback.apply(undefined, t.args);
      } catch (e) {
        report(e);
      }
    }
  };

  var listeners = [];
  g.worker = {
    onMessage: function (fn) { if (typeof fn === 'function') listeners.push(fn); },
    postMessage: function (message, transfer) {
      var p = __wclone.pack(message, transfer);
      __w_post(p[0], p[1], p[2]);
    },
    getCameraFrameData: function () { return undefined; },
    testOnProcessKilled: function () { __w_kill(); }
  };
  g.__wDeliver = function () {
    var taken = __w_take();
    if (taken === null) return 0;
    var message = __wclone.decode(taken[0], taken[1]);
    var copy = listeners.slice();
    for (var i = 0; i < copy.length; i++) {
      try {
        copy[i](message);
      } catch (e) {
        report(e);
      }
    }
    return copy.length;
  };
})();
