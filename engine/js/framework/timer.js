// Timers over the bridge's timer natives: the callbacks stay here, the engine only knows ids
// and due times and calls __trigger_timer when one is due.
var __timers = {};
var __timer_id = 0;

// The native reads whole milliseconds: a fraction is cut (16.7 waits 16 ms, not 0), anything
// that is not a non-negative number waits 0, and the delay saturates at 32 bits.
function __timerDelay(delay) {
  var n = Number(delay);
  if (!(n > 0)) return 0;
  n = Math.trunc(n);
  return n > 4294967295 ? 4294967295 : n;
}

function __armTimer(callback, delay, args, repeat) {
  var id = ++__timer_id;
  __timers[id] = { callback: callback, delay: delay === undefined ? 0 : delay, type: repeat ? 'interval' : 'timeout', args: args };
  if (typeof __native_set_timer === 'function')
    __native_set_timer(String(id), String(__timerDelay(delay)), repeat ? 'true' : 'false');
  return id;
}

function setTimeout(callback, delay) {
  return __armTimer(callback, delay, Array.prototype.slice.call(arguments, 2), false);
}

function setInterval(callback, delay) {
  return __armTimer(callback, delay, Array.prototype.slice.call(arguments, 2), true);
}

function clearTimeout(id) {
  if (!Object.prototype.hasOwnProperty.call(__timers, id)) return;
  delete __timers[id];
  if (typeof __native_clear_timer === 'function') __native_clear_timer(String(id));
}

var clearInterval = clearTimeout;

function __trigger_timer(id) {
  var t = Object.prototype.hasOwnProperty.call(__timers, id) ? __timers[id] : null;
  if (!t || typeof t.callback !== 'function') return;
  try {
    t.callback.apply(null, t.args);
  } catch (e) {
    console.error('Timer error:', e);
  }
  // The callback may have cleared or re-armed itself; only a one-shot still present goes.
  if (t.type === 'timeout' && __timers[id] === t) delete __timers[id];
}
