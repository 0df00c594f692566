// The routing calls as the program sees them: validated against app.json, settled after the
// target page shows (or failed when the engine could not open it), with an event channel for
// navigateTo, route events, a confirmation before leaving a page and a few companion APIs.
var __routePending = null;

(function () {
  var base = {
    navigateTo: wx.navigateTo, redirectTo: wx.redirectTo, switchTab: wx.switchTab,
    reLaunch: wx.reLaunch, navigateBack: wx.navigateBack
  };
  var hooks = {};
  ['BeforeAppRoute', 'AppRoute', 'AppRouteDone', 'BeforePageLoad', 'AfterPageLoad', 'BeforePageUnload', 'AfterPageUnload']
    .forEach(function (n) { hooks[n] = []; });
  var counter = 0;
  var table = null;

  // Read once; without a readable app.json every target passes.
  function appTable() {
    if (table) return table;
    table = { known: false, pages: {}, tabs: {}, entry: '' };
    var text = null;
    try {
      if (typeof __native_fs === 'function') {
        var r = JSON.parse(__native_fs('readFile', JSON.stringify({ filePath: 'app.json', encoding: 'utf8' })));
        if (r && r.ok) text = r.data;
      } else if (typeof __hostAppJson === 'string') {
        text = __hostAppJson;
      }
    } catch (e) { text = null; }
    var cfg = null;
    try { cfg = text === null ? null : JSON.parse(text); } catch (e) { cfg = null; }
    if (!cfg || typeof cfg !== 'object') return table;
    table.known = true;
    (Array.isArray(cfg.pages) ? cfg.pages : []).forEach(function (p) { if (typeof p === 'string') table.pages[p] = true; });
    var subs = Array.isArray(cfg.subPackages) ? cfg.subPackages : (Array.isArray(cfg.subpackages) ? cfg.subpackages : []);
    subs.forEach(function (s) {
      if (!s || typeof s.root !== 'string' || !Array.isArray(s.pages)) return;
      var root = s.root.replace(/\/+$/, '');
      s.pages.forEach(function (p) { if (typeof p === 'string') table.pages[root + '/' + p] = true; });
    });
    var list = cfg.tabBar && Array.isArray(cfg.tabBar.list) ? cfg.tabBar.list : [];
    list.forEach(function (i) { if (i && typeof i.pagePath === 'string') table.tabs[i.pagePath] = true; });
    table.entry = typeof cfg.entryPagePath === 'string' ? cfg.entryPagePath
      : (Array.isArray(cfg.pages) && typeof cfg.pages[0] === 'string' ? cfg.pages[0] : '');
    return table;
  }

  // The page a launch without a route opens: the entry page (no query) when it names one of the
  // pages, else the first page.
  function homeRoute() {
    var t = appTable();
    var entry = String(t.entry).replace(/^\/+/, '');
    var q = entry.indexOf('?');
    var route = q < 0 ? entry : entry.slice(0, q);
    if (route && (!t.known || t.pages[route])) return route;
    var first = Object.keys(t.pages)[0];
    return first !== undefined ? first : route;
  }

  function routeOf(url) {
    var s = String(url === undefined || url === null ? '' : url);
    var q = s.indexOf('?');
    var path = (q < 0 ? s : s.slice(0, q)).replace(/^\/+/, '');
    var query = {};
    if (q >= 0) s.slice(q + 1).split('&').forEach(function (piece) {
      if (piece === '') return;
      var eq = piece.indexOf('=');
      var k = eq < 0 ? piece : piece.slice(0, eq);
      var v = eq < 0 ? '' : piece.slice(eq + 1);
      try { query[decodeURIComponent(k)] = decodeURIComponent(v); } catch (e) { query[k] = v; }
    });
    return { path: path, query: query };
  }

  function check(name, path) {
    var t = appTable();
    if (!t.known) return null;
    if (!t.pages[path]) return 'page "' + path + '" is not found';
    if ((name === 'navigateTo' || name === 'redirectTo') && t.tabs[path]) return 'can not ' + name + ' a tabbar page';
    if (name === 'switchTab' && !t.tabs[path]) return 'can not switch to no-tabBar page';
    if (name === 'navigateTo' && __pageStack.length >= 10) return 'webview count limit exceed';
    return null;
  }

  function hasCallbacks(o) {
    return typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function';
  }

  // Callbacks in order success/fail, promise, complete; all on a later turn for failures.
  function settle(o, ok, res) {
    try {
      if (ok && typeof o.success === 'function') o.success(res);
      if (!ok && typeof o.fail === 'function') o.fail(res);
    } catch (e) { console.error(e); }
    if (o.__promise) (ok ? o.__promise.resolve : o.__promise.reject)(res);
    try { if (typeof o.complete === 'function') o.complete(res); } catch (e) { console.error(e); }
  }

  function failLater(o, name, reason) {
    setTimeout(function () { settle(o, false, { errMsg: name + ':fail ' + reason }); }, 0);
  }

  function withPromise(o, run) {
    if (hasCallbacks(o)) { run(); return undefined; }
    return new Promise(function (resolve, reject) {
      o.__promise = { resolve: resolve, reject: reject };
      run();
    });
  }

  function fire(name, record) {
    (hooks[name] || []).slice().forEach(function (fn) {
      try { fn(record); } catch (e) { console.error(e); }
    });
  }
  globalThis.__fireRoute = fire;

  function makeChannel(events) {
    var listeners = {};
    var ch = {
      on: function (n, fn) { if (typeof fn === 'function') (listeners[n] = listeners[n] || []).push({ fn: fn, once: false }); },
      once: function (n, fn) { if (typeof fn === 'function') (listeners[n] = listeners[n] || []).push({ fn: fn, once: true }); },
      off: function (n, fn) {
        if (fn === undefined) { delete listeners[n]; return; }
        listeners[n] = (listeners[n] || []).filter(function (l) { return l.fn !== fn; });
      },
      emit: function (n) {
        var args = Array.prototype.slice.call(arguments, 1);
        (listeners[n] || []).slice().forEach(function (l) {
          if (l.once) listeners[n] = (listeners[n] || []).filter(function (x) { return x !== l; });
          try { l.fn.apply(null, args); } catch (e) { console.error(e); }
        });
      }
    };
    if (events && typeof events === 'object')
      Object.keys(events).forEach(function (k) { if (typeof events[k] === 'function') ch.on(k, events[k]); });
    return ch;
  }
  globalThis.__makeEventChannel = makeChannel;

  function arrived(p, page) {
    return !!p && !!page && String(page.route) === String(p.path).replace(/^\/+/, '');
  }

  function commit(p, page) {
    if (page.__arriving === p) page.__arriving = null;
    var record = { path: page.route, query: page.options || {}, openType: p.openType, routeEventId: p.routeEventId, webviewId: page.__pageId };
    fire('AppRoute', record);
    var res = { errMsg: p.openType + ':ok' };
    if (p.channel) res.eventChannel = p.channel;
    settle(p.o, true, res);
    setTimeout(function () { fire('AppRouteDone', record); }, 0);
  }

  // A newer route replaces an older one: the older one's caller hears so instead of never.
  // When the older route's page is already open and current (the newer one is asked for in
  // that page's onLoad or onShow, as a login check does), the older route did arrive; so did a
  // back step, whose pages the script has already removed.
  function replacePending() {
    var old = __routePending;
    __routePending = null;
    if (!old) return;
    var page = __currentPage;
    if (page && (page.__arriving === old || old.openType === 'navigateBack') && arrived(old, page)) {
      commit(old, page);
      return;
    }
    if (old.o) settle(old.o, false, { errMsg: old.openType + ':fail 被新的路由请求取代' });
  }

  globalThis.__routeBegin = function (openType, url, o, extra) {
    replacePending();
    var r = routeOf(url);
    var rec = { openType: openType, path: r.path, query: r.query, o: o || {}, routeEventId: 'route_' + (++counter) };
    if (extra) Object.keys(extra).forEach(function (k) { rec[k] = extra[k]; });
    __routePending = rec;
    fire('BeforeAppRoute', { path: rec.path, query: rec.query, openType: openType, routeEventId: rec.routeEventId });
    return rec;
  };

  // Commits only for the page the route was headed to: a covered page shown again after its
  // successor failed to open must not report the failed route as done.
  globalThis.__routeCommit = function (page) {
    var p = __routePending;
    if (!arrived(p, page)) return;
    __routePending = null;
    commit(p, page);
  };

  // The engine could not carry out a validated request.
  globalThis.__routeFail = function (errMsg) {
    var p = __routePending;
    if (!p) return false;
    __routePending = null;
    var o = p.o;
    setTimeout(function () { settle(o, false, { errMsg: String(errMsg) }); }, 0);
    return true;
  };

  function go(name) {
    return function (options) {
      var o = options && typeof options === 'object' ? options : {};
      return withPromise(o, function () {
        var url = __resolveRoute(o.url);
        var r = routeOf(url);
        var reason = check(name, r.path);
        if (reason) { failLater(o, name, reason); return; }
        var rec = __routeBegin(name, url, o, name === 'navigateTo' ? { channel: makeChannel(o.events) } : null);
        if (rec.rewrite) url = rec.rewrite;
        base[name]({ url: url });
      });
    };
  }
  wx.navigateTo = go('navigateTo');
  wx.redirectTo = go('redirectTo');
  wx.switchTab = go('switchTab');
  wx.reLaunch = go('reLaunch');

  wx.navigateBack = function (options) {
    var o = options && typeof options === 'object' ? options : {};
    return withPromise(o, function () {
      if (__pageStack.length <= 1) { failLater(o, 'navigateBack', 'cannot navigate back at first page.'); return; }
      if (!o.__skipAlert && typeof __backInterceptors !== 'undefined' && Array.isArray(__backInterceptors)) {
        for (var i = __backInterceptors.length - 1; i >= 0; i--) {
          var taken = false;
          try { taken = __backInterceptors[i]() === true; } catch (e) { console.error(e); }
          if (taken) { failLater(o, 'navigateBack', 'intercepted by page-container'); return; }
        }
      }
      var proceed = function () {
        var delta = Number(o.delta);
        if (!delta || delta !== delta) delta = 1;
        delta = Math.max(1, delta);
        var target = __pageStack[Math.max(0, __pageStack.length - 1 - delta)];
        __routeBegin('navigateBack', '/' + target.route, o, null);
        base.navigateBack({ delta: delta });
      };
      var alert = __currentPage && __currentPage.__alertBeforeUnload;
      if (alert && !o.__skipAlert && __wxHas('showModal')) {
        wx.showModal({ title: '', content: String(alert), success: function (res) {
          if (res && res.confirm) proceed();
          else settle(o, false, { errMsg: 'navigateBack:fail cancel' });
        } });
        return;
      }
      proceed();
    });
  };

  Object.keys(hooks).forEach(function (n) {
    wx['on' + n] = function (fn) { if (typeof fn === 'function') hooks[n].push(fn); };
    wx['off' + n] = function (fn) {
      if (fn === undefined) hooks[n] = [];
      else hooks[n] = hooks[n].filter(function (f) { return f !== fn; });
    };
  });

  wx.rewriteRoute = function (options) {
    var o = options && typeof options === 'object' ? options : {};
    var p = __routePending;
    if (!p) return __asyncFail(o, 'rewriteRoute', 'can only be called in onBeforeAppRoute');
    var url = __resolveRoute(o.url);
    var r = routeOf(url);
    if (o.preserveQuery) {
      Object.keys(p.query || {}).forEach(function (k) { if (!(k in r.query)) r.query[k] = p.query[k]; });
      var pairs = Object.keys(r.query).map(function (k) { return encodeURIComponent(k) + '=' + encodeURIComponent(r.query[k]); });
      url = '/' + r.path + (pairs.length ? '?' + pairs.join('&') : '');
    }
    p.rewrite = url;
    p.path = r.path;
    return __asyncOk(o, 'rewriteRoute');
  };

  wx.enableAlertBeforeUnload = function (options) {
    var o = options && typeof options === 'object' ? options : {};
    if (!__currentPage) return __asyncFail(o, 'enableAlertBeforeUnload', 'no page');
    __currentPage.__alertBeforeUnload = o.message === undefined || o.message === null ? '' : String(o.message);
    return __asyncOk(o, 'enableAlertBeforeUnload');
  };
  wx.disableAlertBeforeUnload = function (options) {
    if (__currentPage) __currentPage.__alertBeforeUnload = '';
    return __asyncOk(options, 'disableAlertBeforeUnload');
  };

  globalThis.__interceptBack = function () {
    if (typeof __backInterceptors !== 'undefined' && Array.isArray(__backInterceptors)) {
      for (var i = __backInterceptors.length - 1; i >= 0; i--) {
        try { if (__backInterceptors[i]() === true) return true; } catch (e) { console.error(e); }
      }
    }
    var alert = __currentPage && __currentPage.__alertBeforeUnload;
    if (alert && __pageStack.length > 1 && __wxHas('showModal')) {
      wx.showModal({ title: '', content: String(alert), success: function (res) {
        if (res && res.confirm) wx.navigateBack({ __skipAlert: true });
      } });
      return true;
    }
    return false;
  };

  wx.exitMiniProgram = function (options) {
    __emitHostEvent({ type: 'exitMiniProgram' });
    return __asyncOk(options, 'exitMiniProgram');
  };
  globalThis.__navigatorExit = function () { wx.exitMiniProgram({}); };

  wx.restartMiniProgram = function (options) {
    var o = options && typeof options === 'object' ? options : {};
    var path = typeof o.path === 'string' && o.path ? o.path : '/' + homeRoute();
    return withPromise(o, function () {
      wx.reLaunch({ url: path,
        success: function () { __dispatchApp('onShow'); settle(o, true, { errMsg: 'restartMiniProgram:ok' }); },
        fail: function (res) {
          var reason = String(res && res.errMsg || '').replace(/^.*?:fail\s*/, '');
          settle(o, false, { errMsg: 'restartMiniProgram:fail ' + reason });
        } });
    });
  };
})();
