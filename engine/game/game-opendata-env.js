// The whole environment of the open-data context: its global object, console, timers and
// animation frames driven by the main context's ticks, and the asynchronous convention.
// There is no network, storage or file API here.
(function () {
  var g = globalThis;
  g.GameGlobal = g;
  g.window = undefined;
  g.wx = {};
  var now = 0;
  var sequence = 1;
  var timers = {};
  var animations = [];

  function describe(v) {
    if (typeof v === 'string') return v;
    if (v instanceof Error) return v.stack ? String(v.stack) : String(v);
    try { return JSON.stringify(v); } catch (e) { return String(v); }
  }
  function logger(level) {
    return function () {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) parts.push(describe(arguments[i]));
      __od_log(level, parts.join(' '));
    };
  }
  g.console = { log: logger('log'), info: logger('info'), warn: logger('warn'),
    error: logger('error'), debug: logger('debug') };

  g.__gameCall = function (fn, self, args) {
    try {
      return fn.apply(self, args || []);
    } catch (e) {
      g.console.error('[开放数据域] ' + (e && e.stack ? e.stack : String(e)));
      return undefined;
    }
  };

  function addTimer(fn, delay, args, repeat) {
    var d = Number(delay);
    if (!(d > 0)) d = 0;
    var id = sequence++;
    timers[id] = { fn: fn, due: now + d, period: Math.max(d, 1), repeat: repeat, args: args };
    return id;
  }
  g.setTimeout = function (fn, delay) { return addTimer(fn, delay, Array.prototype.slice.call(arguments, 2), false); };
  g.setInterval = function (fn, delay) { return addTimer(fn, delay, Array.prototype.slice.call(arguments, 2), true); };
  g.clearTimeout = g.clearInterval = function (id) { delete timers[id]; };
  g.requestAnimationFrame = function (fn) { var id = sequence++; animations.push([id, fn]); return id; };
  g.cancelAnimationFrame = function (id) {
    for (var i = 0; i < animations.length; i++)
      if (animations[i][0] === id) { animations.splice(i, 1); return; }
  };
  g.performance = { now: function () { return now; } };

  g.__odTick = function (ms, runAnimations) {
    now = Number(ms) || 0;
    var ids = Object.keys(timers).map(Number).sort(function (a, b) {
      return timers[a].due - timers[b].due || a - b;
    });
    for (var i = 0; i < ids.length; i++) {
      var t = timers[ids[i]];
      if (!t || t.due > now) continue;
      if (t.repeat) t.due = now + t.period; else delete timers[ids[i]];
      g.__gameCall(t.fn, null, t.args);
    }
    if (runAnimations) {
      var batch = animations;
      animations = [];
      for (var j = 0; j < batch.length; j++) g.__gameCall(batch[j][1], null, [now]);
    }
    return animations.length + Object.keys(timers).length;
  };

  function settle(options, name, ok, result, message) {
    result = result && typeof result === 'object' ? result : {};
    result.errMsg = name + (ok ? ':ok' : ':fail ' + (message || ''));
    options = options || {};
    var s = options.success, f = options.fail, c = options.complete;
    if (typeof s === 'function' || typeof f === 'function' || typeof c === 'function') {
      g.setTimeout(function () {
        if (ok && typeof s === 'function') g.__gameCall(s, null, [result]);
        if (!ok && typeof f === 'function') g.__gameCall(f, null, [result]);
        if (typeof c === 'function') g.__gameCall(c, null, [result]);
      }, 0);
      return undefined;
    }
    return ok ? Promise.resolve(result) : Promise.reject(result);
  }
  g.__asyncOk = function (options, name, result) { return settle(options, name, true, result); };
  g.__asyncFail = function (options, name, message) { return settle(options, name, false, {}, message); };
})();
