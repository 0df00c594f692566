// wx.createWorker for mini programs, without a second thread: the worker script runs in this
// runtime in its own module scope, and messages both ways are copied through JSON and arrive
// on a later turn. One worker at a time. Also the media query observer of pages and
// components, which hears the host's window changes.
(function () {
  var g = globalThis;
  var wx = g.wx;
  g.__activeWorker = null;
  g.__mqObservers = [];

  function later(fn) { setTimeout(fn, 0); }
  function cloneMsg(m) { return m === undefined ? undefined : JSON.parse(JSON.stringify(m)); }
  function messageOf(e) { return e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e); }

  if (wx) {
    wx.createWorker = function (scriptPath) {
      if (g.__activeWorker) g.__activeWorker.terminate();
      var key = __stripJs(__normalizePath(String(scriptPath).replace(/^\/+/, '')));
      var state = { key: key, alive: true, message: [], error: [], processKilled: [], inside: [] };

      function raise(e) {
        var event = { message: messageOf(e), filename: key, lineno: 0 };
        later(function () {
          state.error.slice().forEach(function (fn) {
            try { fn(event); } catch (x) { console.error(x); }
          });
        });
      }
      function on(list) { return function (fn) { if (typeof fn === 'function') list.push(fn); }; }

      var main = {
        postMessage: function (message) {
          var copy = cloneMsg(message);
          later(function () {
            if (!state.alive) return;
            state.inside.slice().forEach(function (fn) {
              try { fn(copy); } catch (e) { raise(e); }
            });
          });
        },
        onMessage: on(state.message),
        onError: on(state.error),
        onProcessKilled: on(state.processKilled),
        terminate: function () {
          state.alive = false;
          if (g.__activeWorker === main) g.__activeWorker = null;
          if (g.worker === side) delete g.worker;
        },
        testOnProcessKilled: function () {
          later(function () {
            state.processKilled.slice().forEach(function (fn) {
              try { fn({}); } catch (e) { console.error(e); }
            });
            main.terminate();
          });
        },
        getCameraFrameData: function () { return null; }
      };
      var side = {
        onMessage: on(state.inside),
        postMessage: function (message) {
          var copy = cloneMsg(message);
          later(function () {
            if (!state.alive) return;
            state.message.slice().forEach(function (fn) {
              try { fn(copy); } catch (e) { console.error(e); }
            });
          });
        },
        getCameraFrameData: function () { return null; },
        testOnProcessKilled: function () { main.testOnProcessKilled(); }
      };
      g.__activeWorker = main;

      var at = __modules[key] ? key : key + '/index';
      var factory = __modules[at];
      if (typeof factory !== 'function') {
        raise({ message: 'worker 脚本不存在：' + scriptPath + '（app.json 的 workers 目录里的 js 会被预先登记）' });
        return main;
      }
      g.worker = side;
      var module = { exports: {} };
      var dir = __dirname(at);
      try {
        factory.call(module.exports, module, module.exports, function (request) { return __require(dir, request); });
      } catch (e) {
        raise(e);
      }
      return main;
    };
  }

  function matches(d) {
    var info = wx.getWindowInfo();
    var W = info.windowWidth, H = info.windowHeight;
    function has(k) { return typeof d[k] === 'number'; }
    if (has('width') && d.width !== W) return false;
    if (has('height') && d.height !== H) return false;
    if (has('minWidth') && !(d.minWidth <= W)) return false;
    if (has('maxWidth') && !(d.maxWidth >= W)) return false;
    if (has('minHeight') && !(d.minHeight <= H)) return false;
    if (has('maxHeight') && !(d.maxHeight >= H)) return false;
    if (d.orientation === 'landscape' && !(W > H)) return false;
    if (d.orientation === 'portrait' && !(H >= W)) return false;
    return true;
  }

  g.__attachMediaQuery = function (inst) {
    inst.createMediaQueryObserver = function () {
      var mine = [];
      return {
        observe: function (descriptor, callback) {
          var entry = { descriptor: descriptor || {}, callback: callback, last: false };
          entry.last = matches(entry.descriptor);
          mine.push(entry);
          g.__mqObservers.push(entry);
          later(function () {
            if (g.__mqObservers.indexOf(entry) < 0 || typeof entry.callback !== 'function') return;
            try { entry.callback({ matches: entry.last }); } catch (e) { console.error(e); }
          });
        },
        disconnect: function () {
          mine.forEach(function (entry) {
            var i = g.__mqObservers.indexOf(entry);
            if (i >= 0) g.__mqObservers.splice(i, 1);
          });
          mine = [];
        }
      };
    };
  };

  var dispatch = g.__dispatchWindowResize;
  g.__dispatchWindowResize = function () {
    var result = typeof dispatch === 'function' ? dispatch.apply(this, arguments) : undefined;
    g.__mqObservers.slice().forEach(function (entry) {
      var now = matches(entry.descriptor);
      if (now === entry.last) return;
      entry.last = now;
      if (typeof entry.callback !== 'function') return;
      try { entry.callback({ matches: now }); } catch (e) { console.error(e); }
    });
    return result;
  };
})();
