// The console over the print native: one finished line per call.
var __console_counts = {};
var __console_timers = {};

function __fmtArg(a) {
  if (a instanceof Error) {
    var s = (a.name || 'Error') + ': ' + (a.message || '');
    if (a.stack) s += '\n' + a.stack;
    return s;
  }
  if (a !== null && typeof a === 'object') {
    try { return JSON.stringify(a); } catch (e) { return String(a); }
  }
  return String(a);
}

function __fmtArgs(args) {
  var out = [];
  for (var i = 0; i < args.length; i++) out.push(__fmtArg(args[i]));
  return out.join(' ');
}

var console = (function () {
  function print(text) {
    if (typeof __native_print === 'function') __native_print(text);
  }
  function log() { print(__fmtArgs(arguments)); }
  function error() { print('[ERROR] ' + __fmtArgs(arguments)); }
  function warn() { print('[WARN] ' + Array.prototype.join.call(arguments, ' ')); }
  return {
    log: log,
    info: log,
    debug: log,
    dir: log,
    trace: log,
    table: log,
    group: log,
    groupCollapsed: log,
    groupEnd: function () {},
    error: error,
    warn: warn,
    assert: function (cond) {
      if (!cond) error('Assertion failed: ' + __fmtArgs(Array.prototype.slice.call(arguments, 1)));
    },
    count: function (label) {
      label = label === undefined ? 'default' : String(label);
      __console_counts[label] = (__console_counts[label] || 0) + 1;
      log(label + ': ' + __console_counts[label]);
    },
    time: function (label) {
      label = label === undefined ? 'default' : String(label);
      __console_timers[label] = Date.now();
    },
    timeEnd: function (label) {
      label = label === undefined ? 'default' : String(label);
      if (!Object.prototype.hasOwnProperty.call(__console_timers, label)) return;
      log(label + ': ' + (Date.now() - __console_timers[label]) + 'ms');
      delete __console_timers[label];
    }
  };
})();
