// The game's lifecycle and loading: show and hide listeners, exit and restart, requirePlugin,
// the developer tools' define of plugin bundles, and subpackages, whose modules cannot be
// required before wx.loadSubpackage loaded them. The package is local: a "download" completes
// at once. Reads the globals the engine sets before game.js runs (__gameSubpackages,
// __gameMainBytes, __gameEntrySub, __gamePlugins).
(function () {
  var g = globalThis;
  var wx = g.wx;
  var showListeners = [];
  var hideListeners = [];
  var subs = null;
  var loaded = {};
  var mainLoaded = true;
  var baseRequire = g.__require;
  var MAIN = '__GAME__';

  function addOnce(list, fn) {
    if (typeof fn === 'function' && list.indexOf(fn) < 0) list.push(fn);
  }
  function remove(list, fn) {
    if (typeof fn !== 'function') { list.length = 0; return; }
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }
  function call(fn, self, args) { return g.__gameCall(fn, self, args); }
  function hostEvent(record) {
    if (typeof __native_host_event !== 'function') return;
    try { __native_host_event(JSON.stringify(record)); } catch (e) { console.error(e); }
  }
  function messageOf(e) {
    if (e && e.message !== undefined) return String(e.message);
    try { return String(e); } catch (x) { return 'error'; }
  }
  function dispatchError(e) {
    if (typeof g.__gameDispatchError !== 'function') return;
    var stack = '';
    try { if (e && e.stack) stack = String(e.stack); } catch (x) {}
    call(g.__gameDispatchError, null, [messageOf(e), stack]);
  }

  // The subpackage state is read on first use: the engine sets its globals after this module.
  function init() {
    if (subs !== null) return;
    subs = Array.isArray(g.__gameSubpackages) ? g.__gameSubpackages : [];
    if (g.__gameEntrySub) {
      loaded[g.__gameEntrySub] = true;
      mainLoaded = false;
    }
  }

  function owner(key) {
    for (var i = 0; i < subs.length; i++) {
      var s = subs[i];
      if (s.prefix !== null && s.prefix !== undefined) {
        if (key.indexOf(s.prefix) === 0) return s;
      } else if (key === s.entry) {
        return s;
      }
    }
    return null;
  }

  // The name of what must be loaded first, or null when the key may be required.
  function lockedBy(key) {
    init();
    var s = owner(key);
    if (s) return loaded[s.name] ? null : s.name;
    return mainLoaded ? null : MAIN;
  }

  g.__require = function (folder, request) {
    var key = g.__resolveModulePath(folder, request);
    var by = lockedBy(key);
    if (by !== null)
      throw new Error('module "' + key + '" is not defined（所在分包 ' + by + ' 还没有 loadSubpackage）');
    return baseRequire(folder, request);
  };

  function find(name) {
    init();
    var n = String(name).replace(/^\/+/, '');
    var bare = n.replace(/\/+$/, '');
    for (var i = 0; i < subs.length; i++) {
      var s = subs[i];
      if (s.name === name || s.root === n || String(s.root).replace(/\/+$/, '') === bare) return s;
    }
    return null;
  }

  // A root with a ".." part leads out of the package: nothing of it is loaded (the engine's
  // size count leaves it out by the same rule).
  function escapesPackage(root) {
    var text = String(root);
    return text.indexOf('\0') >= 0 || text.split('/').indexOf('..') >= 0;
  }

  function makeTask(progress) {
    return { onProgressUpdate: function (fn) { if (typeof fn === 'function') progress.push(fn); } };
  }

  function finish(api, o, ok, message) {
    var res = { errMsg: api + ':' + (ok ? 'ok' : 'fail ' + message) };
    if (ok && typeof o.success === 'function') call(o.success, null, [res]);
    if (!ok && typeof o.fail === 'function') call(o.fail, null, [res]);
    if (typeof o.complete === 'function') call(o.complete, null, [res]);
  }

  function report(progress, bytes) {
    var event = { progress: 100, totalBytesWritten: bytes, totalBytesExpectedToWrite: bytes };
    for (var i = 0; i < progress.length; i++) call(progress[i], null, [event]);
  }

  if (wx) {
    wx.onShow = function (fn) { addOnce(showListeners, fn); };
    wx.onHide = function (fn) { addOnce(hideListeners, fn); };
    wx.offShow = function (fn) { remove(showListeners, fn); };
    wx.offHide = function (fn) { remove(hideListeners, fn); };
    wx.exitMiniProgram = function (o) {
      hostEvent({ type: 'exit' });
      return g.__asyncOk(o, 'exitMiniProgram');
    };
    wx.restartMiniProgram = function (o) {
      hostEvent({ type: 'restart' });
      return g.__asyncOk(o, 'restartMiniProgram');
    };

    wx.loadSubpackage = function (o) {
      o = o && typeof o === 'object' ? o : {};
      var progress = [];
      setTimeout(function () {
        var name = o.name;
        var isMain = name === MAIN;
        var sub = isMain ? null : find(name);
        if (!isMain && !sub) { finish('loadSubpackage', o, false, 'subpackage not found: ' + name); return; }
        if (!isMain && escapesPackage(sub.root)) {
          finish('loadSubpackage', o, false, '分包 ' + JSON.stringify(sub.name) + ' 的 root ' +
            JSON.stringify(String(sub.root)) + ' 越出了包目录');
          return;
        }
        var key = isMain ? MAIN : sub.name;
        report(progress, isMain ? (g.__gameMainBytes || 0) : sub.bytes);
        var was = isMain ? mainLoaded : !!loaded[key];
        if (isMain) mainLoaded = true; else loaded[key] = true;
        if (!was) {
          try {
            baseRequire('', isMain ? 'game' : sub.entry);
          } catch (e) {
            if (isMain) mainLoaded = false; else loaded[key] = false;
            dispatchError(e);
            finish('loadSubpackage', o, false, messageOf(e));
            return;
          }
        }
        finish('loadSubpackage', o, true);
      }, 0);
      return makeTask(progress);
    };

    wx.preDownloadSubpackage = function (o) {
      o = o && typeof o === 'object' ? o : {};
      var progress = [];
      setTimeout(function () {
        var bytes = 0;
        if (o.packageType !== undefined) {
          if (o.packageType !== 'workers') {
            finish('preDownloadSubpackage', o, false, 'packageType 只支持 "workers"');
            return;
          }
          g.__gameWorkersReady = true;
        } else if (o.name === MAIN) {
          bytes = g.__gameMainBytes || 0;
        } else {
          var sub = find(o.name);
          if (!sub) { finish('preDownloadSubpackage', o, false, 'subpackage not found: ' + o.name); return; }
          bytes = sub.bytes;
        }
        report(progress, bytes);
        finish('preDownloadSubpackage', o, true);
      }, 0);
      return makeTask(progress);
    };
  }

  g.__gameLifecycle = function (kind) {
    var list = (kind === 'show' ? showListeners : kind === 'hide' ? hideListeners : []).slice();
    for (var i = 0; i < list.length; i++) {
      var arg = {};
      if (kind === 'show' && wx && typeof wx.getEnterOptionsSync === 'function') {
        try { arg = JSON.parse(JSON.stringify(wx.getEnterOptionsSync())); } catch (e) { arg = {}; }
      }
      call(list[i], null, [arg]);
    }
    return list.length;
  };

  // Unity's loader starts its main function before the first data package is processed
  // unless a run dependency holds it; the plugin only ever removes that dependency.
  function holdMainForData(ns) {
    if (!ns || typeof ns !== 'object' || ns.__holdMainForData) return;
    ns.__holdMainForData = true;
    function wrap(fn) {
      if (typeof fn !== 'function') return fn;
      return function (module) {
        if (module && module.IsWxGame) {
          if (!Array.isArray(module.preRun)) module.preRun = module.preRun ? [module.preRun] : [];
          module.preRun.unshift(function () {
            if (typeof module.addRunDependency === 'function') module.addRunDependency('wasm-preloadAssets');
            else if (typeof g.addRunDependency === 'function') g.addRunDependency('wasm-preloadAssets');
          });
        }
        return fn.apply(this, arguments);
      };
    }
    var current = wrap(ns.UnityModule);
    Object.defineProperty(ns, 'UnityModule', {
      configurable: true,
      enumerable: true,
      get: function () { return current; },
      set: function (fn) { current = wrap(fn); }
    });
  }

  g.requirePlugin = function (name, opts) {
    var s = String(name);
    var slash = s.indexOf('/');
    var n = slash < 0 ? s : s.slice(0, slash);
    var table = g.__gamePlugins && typeof g.__gamePlugins === 'object' ? g.__gamePlugins : {};
    var main = Object.prototype.hasOwnProperty.call(table, n) ? table[n] : undefined;
    if (main === undefined || main === null) {
      throw new Error('plugin "' + n + '" is not defined' +
        (Object.prototype.hasOwnProperty.call(table, n)
          ? '（pluginDir、包内 path 与包内 __plugin__ 都没有这个插件）'
          : '（game.json 的 plugins 里没有声明）'));
    }
    if (opts && typeof opts === 'object') {
      var env = g.pluginEnv && typeof g.pluginEnv === 'object' ? g.pluginEnv : {};
      for (var k in opts) if (Object.prototype.hasOwnProperty.call(opts, k)) env[k] = opts[k];
      if (env.instanceId === undefined) env.instanceId = '';
      if (!env.envSupportMap || typeof env.envSupportMap !== 'object') env.envSupportMap = {};
      if (env.envSupportMap.useHostFile === undefined) env.envSupportMap.useHostFile = true;
      if (typeof env.reportKeyValue !== 'function') env.reportKeyValue = function () {};
      if (env.coverview === undefined && g.__coverview !== undefined) env.coverview = g.__coverview;
      if (opts.customEnv && typeof opts.customEnv === 'object') holdMainForData(opts.customEnv.unityNamespace);
      g.pluginEnv = env;
    }
    var id = slash < 0 ? main : '__plugin__/' + n + '/' + s.slice(slash + 1);
    return baseRequire('', id);
  };

  g.__definePluginBundle = function (key, factory) {
    if (typeof factory !== 'function') return;
    var wrapped = function (module, exports, require) {
      return factory.call(this, require, module, exports);
    };
    wrapped.__wxDefine = true;
    g.__defineModule(String(key), wrapped);
  };
  if (typeof g.define === 'undefined') g.define = g.__definePluginBundle;
})();
