// The game's global object, its error channel and the guarded call every game module runs
// game callbacks through. Loaded first of the game modules, in the game's main context only.
(function () {
  var g = globalThis;
  g.GameGlobal = g;

  // A game that logs every frame must not grow memory: printed lines live only in
  // __print_buffer until the engine's log pump takes them.
  g.__console_buffer = { push: function () { return 0; }, length: 0 };

  var errorListeners = [];
  var rejectionListeners = [];
  var gcRequested = false;

  function print(line) {
    if (typeof __native_print === 'function') __native_print(line);
  }

  function textOf(v) {
    try { return String(v); } catch (e) { return '[object]'; }
  }

  function messageOf(e) {
    if (e && e.message !== undefined) return textOf(e.message);
    return textOf(e);
  }

  function isOutOfMemory(e) {
    try { return textOf(e).indexOf('out of memory') >= 0; } catch (ignored) { return true; }
  }

  function addTo(list, fn) {
    if (typeof fn === 'function') list.push(fn);
  }

  function removeFrom(list, fn) {
    if (typeof fn !== 'function') { list.length = 0; return; }
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }

  // Each listener gets the payload; a listener that throws is printed and not dispatched to
  // again for this error, so a faulty onError listener cannot loop.
  function dispatch(list, makePayload, label) {
    var copy = list.slice();
    for (var i = 0; i < copy.length; i++) {
      try {
        copy[i](makePayload());
      } catch (e) {
        print('[ERROR] ' + label + ' 监听者抛错：' + messageOf(e));
      }
    }
    return copy.length;
  }

  g.__gameDispatchError = function (message, stack) {
    var payload = { message: textOf(message), stack: stack ? textOf(stack) : '' };
    return dispatch(errorListeners, function () { return payload; }, 'wx.onError');
  };

  g.__gameDispatchRejection = function (reason, promise) {
    return dispatch(rejectionListeners, function () {
      return { reason: reason, promise: promise };
    }, 'wx.onUnhandledRejection');
  };

  g.__gameCall = function (fn, self, args) {
    try {
      fn.apply(self, args || []);
      return true;
    } catch (e) {
      // Running out of memory is the engine's to report: the script could not even print it.
      if (isOutOfMemory(e)) throw e;
      var message = messageOf(e);
      var stack = '';
      try {
        if (e && e.stack !== undefined && e.stack !== null && textOf(e.stack) !== '')
          stack = textOf(e.stack);
      } catch (ignored) {}
      var name = '';
      try {
        if (e && e.name) name = textOf(e.name) + ': ';
      } catch (ignored) {}
      print('[ERROR] ' + name + message + (stack ? '\n' + stack : ''));
      g.__gameDispatchError(message, stack);
      return false;
    }
  };

  g.__gameGcTake = function () {
    var taken = gcRequested;
    gcRequested = false;
    return taken ? 1 : 0;
  };

  g.__gameLogCount = function () {
    var buffer = g.__print_buffer;
    return buffer && typeof buffer.length === 'number' ? buffer.length : 0;
  };

  // The common trigger prints one console line for a throwing callback; a game's error goes
  // through the error channel instead.
  g.__trigger_timer = function (id) {
    var timers = g.__timers;
    if (!timers || !Object.prototype.hasOwnProperty.call(timers, id)) return;
    var t = timers[id];
    if (!t || typeof t.callback !== 'function') return;
    g.__gameCall(t.callback, null, t.args || []);
    if (t.type === 'timeout' && timers[id] === t) delete timers[id];
  };

  var wx = g.wx;
  if (wx) {
    wx.onError = function (fn) { addTo(errorListeners, fn); };
    wx.offError = function (fn) { removeFrom(errorListeners, fn); };
    wx.onUnhandledRejection = function (fn) { addTo(rejectionListeners, fn); };
    wx.offUnhandledRejection = function (fn) { removeFrom(rejectionListeners, fn); };
    wx.triggerGC = function () { gcRequested = true; };
  }
})();
