// Interface APIs of the framework: the animation builder, pull-down refresh, page scrolling
// and the interface state the engine asks for. Toasts, loading tips and the modal keep their
// state in __uiTip ({kind: "toast" or "loading", config}) and __uiModal (a configuration while
// a modal is shown).
var __uiTip = null;
var __uiModal = null;

function __uiDone(options, result, ok) {
  var res = result && typeof result === 'object' ? result : {};
  options = options && typeof options === 'object' ? options : {};
  var has = typeof options.success === 'function' || typeof options.fail === 'function' || typeof options.complete === 'function';
  if (!has) return ok ? Promise.resolve(res) : Promise.reject(res);
  setTimeout(function () {
    try {
      if (ok && typeof options.success === 'function') options.success(res);
      if (!ok && typeof options.fail === 'function') options.fail(res);
    } catch (e) {
      console.error(e);
    }
    try {
      if (typeof options.complete === 'function') options.complete(res);
    } catch (e) {
      console.error(e);
    }
  }, 0);
  return undefined;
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
