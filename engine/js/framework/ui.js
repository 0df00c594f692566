// Interface APIs of the framework: the animation builder, pull-down refresh, page scrolling
// and the interface state the engine asks for. Toasts, loading tips and the modal keep their
// state in __uiTip ({kind: "toast" or "loading", config}) and __uiModal (a configuration while
// a modal is shown).
var __uiTip = null;
var __uiModal = null;

// The one way an asynchronous API answers its caller. With any of success, fail or complete in
// the options they run on a later turn, never inside the call; a throwing callback is reported
// and complete still runs. Without them the call returns a promise, settled at once, or on a
// later turn as well when `nextTurn` is set.
function __hasCallbacks(o) {
  return !!o && typeof o === 'object' &&
    (typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function');
}

function __settleCall(options, ok, result, nextTurn) {
  var o = options && typeof options === 'object' ? options : {};
  var later = function (fn) {
    if (typeof setTimeout === 'function') setTimeout(fn, 0);
    else Promise.resolve().then(fn);
  };
  if (!__hasCallbacks(o)) {
    if (!nextTurn) return ok ? Promise.resolve(result) : Promise.reject(result);
    return new Promise(function (resolve, reject) {
      later(function () { (ok ? resolve : reject)(result); });
    });
  }
  later(function () {
    try {
      if (ok && typeof o.success === 'function') o.success(result);
      if (!ok && typeof o.fail === 'function') o.fail(result);
    } catch (e) {
      console.error(e);
    }
    try {
      if (typeof o.complete === 'function') o.complete(result);
    } catch (e) {
      console.error(e);
    }
  });
  return undefined;
}

function __uiDone(options, result, ok) {
  return __settleCall(options, ok, result && typeof result === 'object' ? result : {}, false);
}

function __getUIState() {
  var tip = __uiTip && typeof __uiTip === 'object' ? __uiTip : null;
  return JSON.stringify({
    toast: tip && tip.kind === 'toast' ? tip.config : null,
    loading: tip && tip.kind === 'loading' ? tip.config : null,
    modal: __uiModal || null
  });
}

wx.createAnimation = function (options) {
  options = options && typeof options === 'object' ? options : {};
  var defaults = {
    duration: options.duration === undefined ? 400 : options.duration,
    delay: options.delay === undefined ? 0 : options.delay,
    timingFunction: options.timingFunction ? options.timingFunction : 'linear',
    transformOrigin: options.transformOrigin ? options.transformOrigin : '50% 50% 0'
  };
  var actions = [];
  var pending = [];
  var builder = {};
  function op(type, args) {
    pending.push({ type: type, args: args });
    return builder;
  }
  function or(v, d) { return v === undefined || v === null ? d : v; }
  function orZero(v) { return v || 0; }
  builder.translate = function (x, y) { return op('translate', [orZero(x), orZero(y)]); };
  builder.translateX = function (v) { return op('translateX', [orZero(v)]); };
  builder.translateY = function (v) { return op('translateY', [orZero(v)]); };
  builder.rotate = function (d) { return op('rotate', [orZero(d)]); };
  builder.rotateZ = function (d) { return op('rotateZ', [orZero(d)]); };
  builder.scale = function (sx, sy) {
    var x = sx === undefined ? 1 : sx;
    return op('scale', [x, sy === undefined ? x : sy]);
  };
  builder.scaleX = function (v) { return op('scaleX', [v === undefined ? 1 : v]); };
  builder.scaleY = function (v) { return op('scaleY', [v === undefined ? 1 : v]); };
  builder.skew = function (x, y) { return op('skew', [orZero(x), orZero(y)]); };
  builder.skewX = function (v) { return op('skewX', [orZero(v)]); };
  builder.skewY = function (v) { return op('skewY', [orZero(v)]); };
  builder.matrix = function (a, b, c, d, tx, ty) { return op('matrix', [a, b, c, d, tx, ty]); };
  builder.rotateX = function (d) { return op('rotateX', [orZero(d)]); };
  builder.rotateY = function (d) { return op('rotateY', [orZero(d)]); };
  builder.rotate3d = function (x, y, z, d) { return op('rotate3d', [orZero(x), orZero(y), orZero(z), orZero(d)]); };
  builder.translate3d = function (x, y) { return op('translate', [orZero(x), orZero(y)]); };
  builder.translateZ = function () { return builder; };
  builder.scaleZ = function () { return builder; };
  builder.scale3d = function (sx, sy) { return op('scale', [sx === undefined ? 1 : sx, sy === undefined ? 1 : sy]); };
  builder.matrix3d = function () {
    var m = arguments;
    return op('matrix', [m[0], m[1], m[4], m[5], or(m[12], 0), or(m[13], 0)]);
  };
  ['left', 'top', 'right', 'bottom', 'opacity', 'backgroundColor', 'width', 'height'].forEach(function (t) {
    builder[t] = function (v) { return op(t, [v]); };
  });
  builder.step = function (o) {
    o = o && typeof o === 'object' ? o : {};
    actions.push({
      animates: pending,
      option: {
        transition: {
          duration: o.duration === undefined ? defaults.duration : o.duration,
          delay: o.delay === undefined ? defaults.delay : o.delay,
          timingFunction: o.timingFunction ? o.timingFunction : defaults.timingFunction
        },
        transformOrigin: o.transformOrigin ? o.transformOrigin : defaults.transformOrigin
      }
    });
    pending = [];
    return builder;
  };
  builder['export'] = function () {
    var out = { actions: actions };
    actions = [];
    return out;
  };
  return builder;
};

wx.startPullDownRefresh = function (options) {
  if (typeof __native_start_pull_down_refresh === 'function') __native_start_pull_down_refresh();
  return __uiDone(options, { errMsg: 'startPullDownRefresh:ok' }, true);
};
wx.stopPullDownRefresh = function (options) {
  if (typeof __native_stop_pull_down_refresh === 'function') __native_stop_pull_down_refresh();
  return __uiDone(options, { errMsg: 'stopPullDownRefresh:ok' }, true);
};
wx.pageScrollTo = function (options) {
  options = options && typeof options === 'object' ? options : {};
  var selector = typeof options.selector === 'string' ? options.selector : '';
  var top = typeof options.scrollTop === 'number' && isFinite(options.scrollTop) ? options.scrollTop : null;
  if (selector === '' && top === null)
    return __uiDone(options, { errMsg: 'pageScrollTo:fail scrollTop or selector is required' }, false);
  var d = options.duration;
  var duration = d === undefined ? 300 : typeof d === 'number' && isFinite(d) && d > 0 ? d : 0;
  var offset = typeof options.offsetTop === 'number' && isFinite(options.offsetTop) ? options.offsetTop : 0;
  if (typeof __native_page_scroll_to === 'function')
    __native_page_scroll_to(JSON.stringify({ scrollTop: top, selector: selector, offsetTop: offset, duration: duration }));
  return __uiDone(options, { errMsg: 'pageScrollTo:ok' }, true);
};

// Toasts, loading tips and the modal dialog. The engine draws them; this module checks the
// arguments, keeps the one tip slot and the pending dialog, and answers the callers.
(function (g) {

  function typeName(v) {
    return Object.prototype.toString.call(v).slice(8, -1);
  }

  function callNative(name) {
    var f = g[name];
    if (typeof f === 'function') f.apply(null, Array.prototype.slice.call(arguments, 1));
  }

  var hasCallbacks = __hasCallbacks;
  function settle(o, ok, result) { return __settleCall(o, ok, result, false); }

  function titleError(api, o) {
    if (typeof o.title === 'string') return null;
    return { errMsg: api + ':fail parameter error: parameter.title should be String instead of ' + typeName(o.title) + ';' };
  }

  // The one slot that a toast and a loading share.
  var slot = null;
  var toastTimer = null;

  function cancelTimer() {
    if (toastTimer !== null && typeof g.clearTimeout === 'function') g.clearTimeout(toastTimer);
    toastTimer = null;
  }

  wx.showToast = function (options) {
    var o = options || {};
    var bad = titleError('showToast', o);
    if (bad) return settle(o, false, bad);
    var icon = o.icon === 'success' || o.icon === 'error' || o.icon === 'loading' || o.icon === 'none' ? o.icon : 'success';
    var duration = 1500;
    if (o.duration !== undefined) {
      duration = Number(o.duration);
      if (!isFinite(duration) || duration < 0) duration = 1500;
    }
    var image = typeof o.image === 'string' ? o.image : '';
    cancelTimer();
    var mine = { kind: 'toast' };
    slot = mine;
    __uiTip = { kind: 'toast', config: { title: o.title, icon: icon, image: image, duration: duration, mask: !!o.mask } };
    callNative('__native_show_toast', o.title, icon, String(duration), o.mask ? 'true' : 'false', image);
    if (typeof g.setTimeout === 'function') {
      toastTimer = g.setTimeout(function () {
        toastTimer = null;
        if (slot !== mine) return;
        slot = null;
        __uiTip = null;
        callNative('__native_hide_toast', 'true');
      }, duration);
    }
    return settle(o, true, { errMsg: 'showToast:ok' });
  };

  wx.showLoading = function (options) {
    var o = options || {};
    var bad = titleError('showLoading', o);
    if (bad) return settle(o, false, bad);
    cancelTimer();
    slot = { kind: 'loading' };
    __uiTip = { kind: 'loading', config: { title: o.title, mask: !!o.mask } };
    callNative('__native_show_loading', o.title, o.mask ? 'true' : 'false');
    return settle(o, true, { errMsg: 'showLoading:ok' });
  };

  function hide(api, kind, nativeName) {
    return function (options) {
      var o = options || {};
      var noConflict = !!o.noConflict;
      if (slot === null || (noConflict && slot.kind !== kind))
        return settle(o, false, { errMsg: api + ":fail:toast can't be found" });
      cancelTimer();
      slot = null;
      __uiTip = null;
      callNative(nativeName, noConflict ? 'true' : 'false');
      return settle(o, true, { errMsg: api + ':ok' });
    };
  }
  wx.hideToast = hide('hideToast', 'toast', '__native_hide_toast');
  wx.hideLoading = hide('hideLoading', 'loading', '__native_hide_loading');

  // The dialog waiting for its answer; one at a time.
  var pendingModal = null;
  var colorPattern = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

  function textOr(v, fallback) {
    return v === undefined || v === null ? fallback : String(v);
  }

  function weight(text) {
    var n = 0;
    for (var ch of text) n += ch.codePointAt(0) > 0xff ? 2 : 1;
    return n;
  }

  function finishModal(p, ok, result) {
    try {
      if (ok && typeof p.options.success === 'function') p.options.success(result);
      if (!ok && typeof p.options.fail === 'function') p.options.fail(result);
      if (ok && p.resolve) p.resolve(result);
      if (!ok && p.reject) p.reject(result);
    } finally {
      if (typeof p.options.complete === 'function') p.options.complete(result);
    }
  }

  wx.showModal = function (options) {
    var o = options || {};
    var title = textOr(o.title, '');
    var content = textOr(o.content, '');
    var showCancel = o.showCancel !== false;
    var cancelText = textOr(o.cancelText, '取消');
    var confirmText = textOr(o.confirmText, '确定');
    var cancelColor = typeof o.cancelColor === 'string' && colorPattern.test(o.cancelColor) ? o.cancelColor : '#000000';
    var confirmColor = typeof o.confirmColor === 'string' && colorPattern.test(o.confirmColor) ? o.confirmColor : '#576B95';
    if (weight(cancelText) > 8)
      return settle(o, false, { errMsg: 'showModal:fail cancelText length should not larger than 4 Chinese characters' });
    if (weight(confirmText) > 8)
      return settle(o, false, { errMsg: 'showModal:fail confirmText length should not larger than 4 Chinese characters' });
    // A dialog replaced before its answer would never settle: fail it first.
    if (pendingModal !== null) {
      var previous = pendingModal;
      pendingModal = null;
      finishModal(previous, false, { errMsg: 'showModal:fail cancel' });
    }
    var entry = { options: o, resolve: null, reject: null };
    var promise;
    if (!hasCallbacks(o)) {
      promise = new Promise(function (resolve, reject) {
        entry.resolve = resolve;
        entry.reject = reject;
      });
    }
    pendingModal = entry;
    __uiModal = { title: title, content: content, showCancel: showCancel, cancelText: cancelText, confirmText: confirmText,
      cancelColor: cancelColor, confirmColor: confirmColor };
    callNative('__native_show_modal', title, content, showCancel ? 'true' : 'false', cancelText, confirmText,
      cancelColor, confirmColor);
    return promise;
  };

  // The engine's answer: forget the registration first, so a callback can open the next dialog.
  g.__handleModalResult = function (confirm) {
    var p = pendingModal;
    pendingModal = null;
    __uiModal = null;
    if (p === null) return;
    finishModal(p, true, { errMsg: 'showModal:ok', confirm: !!confirm, cancel: !confirm });
  };
})(this);

// The full-screen viewer: both calls queue one "previewImage" request for the engine and answer
// at once; nothing comes back when the viewer closes.
wx.previewImage = function (options) {
  var o = options && typeof options === 'object' ? options : {};
  var urls = Array.isArray(o.urls) ? o.urls.map(function (u) { return String(u); }) : [];
  if (urls.length === 0)
    return __settleCall(o, false, { errMsg: 'previewImage:fail parameter error: urls should not be empty' }, false);
  var request = { urls: urls, current: o.current !== undefined ? o.current : urls[0] };
  if (typeof __native_host_request === 'function') __native_host_request('previewImage', JSON.stringify(request));
  return __settleCall(o, true, { errMsg: 'previewImage:ok' }, false);
};
wx.previewMedia = function (options) {
  var o = options && typeof options === 'object' ? options : {};
  var sources = Array.isArray(o.sources) ? o.sources : [];
  var at = typeof o.current === 'number' ? o.current : 0;
  var urls = [], videos = [], current = 0;
  for (var i = 0; i < sources.length; i++) {
    var s = sources[i];
    if (!s || typeof s !== 'object' || s.url === undefined || s.url === null) continue;
    if (i === at) current = urls.length;
    if (s.type === 'video') {
      urls.push(s.poster === undefined || s.poster === null ? '' : String(s.poster));
      videos.push(String(s.url));
    } else {
      urls.push(String(s.url));
      videos.push('');
    }
  }
  if (urls.length === 0)
    return __settleCall(o, false, { errMsg: 'previewMedia:fail parameter error: sources should not be empty' }, true);
  if (typeof __native_host_request === 'function')
    __native_host_request('previewImage', JSON.stringify({ urls: urls, videos: videos, current: current }));
  return __settleCall(o, true, { errMsg: 'previewMedia:ok' }, true);
};
