// The environment of a web game's worker script in a real Web Worker: console lines and
// uncaught errors go to the page, and worker.onMessage / worker.postMessage as in the engine.
(function () {
  var g = self;
  g.GameGlobal = g;
  var listeners = [];
  function format(v) {
    if (typeof v === 'string') return v;
    if (v instanceof Error) return (v.name || 'Error') + ': ' + v.message + (v.stack ? '\n' + v.stack : '');
    try { return JSON.stringify(v); } catch (e) { return String(v); }
  }
  function line(prefix, args) {
    var parts = [];
    for (var i = 0; i < args.length; i++) parts.push(format(args[i]));
    g.postMessage({ __wgLog: prefix + '[Worker] ' + parts.join(' ') });
  }
  g.console = {
    log: function () { line('', arguments); },
    info: function () { line('', arguments); },
    debug: function () { line('', arguments); },
    warn: function () { line('[WARN] ', arguments); },
    error: function () { line('[ERROR] ', arguments); }
  };
  g.__wgWorkerErr = function (e) {
    g.postMessage({ __wgError: { message: String(e && e.message !== undefined ? e.message : e),
      stack: e && e.stack ? String(e.stack) : '' } });
  };
  g.addEventListener('error', function (ev) {
    ev.preventDefault();
    g.__wgWorkerErr(ev.error || { message: ev.message });
  });
  g.worker = {
    onMessage: function (fn) { if (typeof fn === 'function') listeners.push(fn); },
    postMessage: function (msg, transfer) { g.postMessage(msg, transfer || []); },
    getCameraFrameData: function () { return undefined; },
    testOnProcessKilled: function () { g.close(); }
  };
  g.onmessage = function (ev) {
    listeners.slice().forEach(function (fn) {
      try { fn(ev.data); } catch (e) { g.__wgWorkerErr(e); }
    });
  };
})();
