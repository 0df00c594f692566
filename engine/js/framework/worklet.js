// wx.worklet (shared values, derived values and their animations), the instance methods
// applyAnimatedStyle / clearAnimatedStyle, and wx.router. "Worklet" functions run here, on the
// logic thread; animated styles leave as CSS text per selector in the instance's
// "__nodeStyles" data (written by __nsFlush of the animate module), one setData per frame.
// Runs step on the shared frame loop of the animate module and on its frame clock, so they
// finish under a frozen Date (ZORV_FAKE_NOW) and on a host's virtual clock.
(function (g) {
  var sharedSeq = 0;
  var derivedList = [];
  var styleList = [];
  var styleScheduled = false;
  var inDerive = false;
  var styleSeq = 0;

  function now() {
    return typeof __frameNow === 'function' ? __frameNow() : Date.now();
  }

  function logError(e) {
    console.error(e);
  }

  function later(fn) {
    setTimeout(fn, 0);
  }

  // ---- Easing ----------------------------------------------------------------------------

  function bezier(x1, y1, x2, y2) {
    return __bezierEase(Number(x1), Number(y1), Number(x2), Number(y2));
  }

  function bounce(t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) { t -= 1.5 / 2.75; return 7.5625 * t * t + 0.75; }
    if (t < 2.5 / 2.75) { t -= 2.25 / 2.75; return 7.5625 * t * t + 0.9375; }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
  }

  var Easing = {
    linear: function (t) { return t; },
    ease: bezier(0.42, 0, 1, 1),
    quad: function (t) { return t * t; },
    cubic: function (t) { return t * t * t; },
    poly: function (n) { return function (t) { return Math.pow(t, n); }; },
    sin: function (t) { return 1 - Math.cos(t * Math.PI / 2); },
    circle: function (t) { return 1 - Math.sqrt(1 - t * t); },
    exp: function (t) { return Math.pow(2, 10 * (t - 1)); },
    elastic: function (b) {
      var k = b === undefined ? 1 : b;
      return function (t) { return 1 - Math.pow(Math.cos(t * Math.PI / 2), 3) * Math.cos(t * k * Math.PI); };
    },
    back: function (s) {
      var k = s === undefined ? 1.70158 : s;
      return function (t) { return t * t * ((k + 1) * t - k); };
    },
    bounce: bounce,
    bezier: bezier,
    bezierFn: bezier,
    in: function (e) { return e; },
    out: function (e) { return function (t) { return 1 - e(1 - t); }; },
    inOut: function (e) {
      return function (t) { return t < 0.5 ? e(t * 2) / 2 : 1 - e((1 - t) * 2) / 2; };
    }
  };

  function easingOf(e) {
    if (typeof e === 'function') return e;
    if (typeof e === 'string') return __easeFn(e);
    return Easing.inOut(Easing.quad);
  }

  // ---- Animation descriptors and their runs ------------------------------------------------

  // A descriptor is a plain object marked with its kind; assigning one to a shared value starts
  // a run of it. Where the options are skipped, the callback may take their place.
  function descriptor(kind, fields, options, callback) {
    if (typeof options === 'function' && callback === undefined) { callback = options; options = undefined; }
    var d = { __workletAnimation: kind, options: options && typeof options === 'object' ? options : {},
      callback: typeof callback === 'function' ? callback : null };
    Object.keys(fields).forEach(function (k) { d[k] = fields[k]; });
    return d;
  }

  function isDescriptor(v) {
    return !!v && typeof v === 'object' && typeof v.__workletAnimation === 'string';
  }

  function finished(d, ok, value) {
    if (!d.callback) return;
    try { d.callback(ok, value); } catch (e) { logError(e); }
  }

  function num(v, fallback) {
    var n = Number(v);
    return v === undefined || v === null || !isFinite(n) ? fallback : n;
  }

  // A run: step(t) → { value, done }. The caller of a run calls the descriptor's callback
  // when it finishes (after storing the value, for a shared value's own run).
  function startRun(d, from, t0) {
    switch (d.__workletAnimation) {
      case 'timing': return timingRun(d, from, t0);
      case 'spring': return springRun(d, from, t0);
      case 'decay': return decayRun(d, from, t0);
      case 'delay': return delayRun(d, from, t0);
      case 'sequence': return sequenceRun(d, from, t0);
      case 'repeat': return repeatRun(d, from, t0);
      default: return jumpRun(d.to);
    }
  }

  function jumpRun(to) {
    return { step: function () { return { value: to, done: true }; } };
  }

  function timingRun(d, from, t0) {
    var o = d.options;
    var duration = Math.max(0, num(o.duration, 300));
    var ease = easingOf(o.easing);
    var to = d.to;
    return {
      step: function (t) {
        var p = duration === 0 ? 1 : Math.min(1, Math.max(0, (t - t0) / duration));
        if (p >= 1) return { value: to, done: true };
        var e = ease(p);
        if (typeof from === 'number' && typeof to === 'number') return { value: from + (to - from) * e, done: false };
        return { value: __animMix(from, to, e), done: false };
      }
    };
  }

  function springRun(d, from, t0) {
    var o = d.options;
    // A zero or negative mass or stiffness, or any option that is not a finite number, would
    // make the simulation divide by zero or never settle: such options take their defaults.
    var stiffness = num(o.stiffness, 100);
    if (!(stiffness > 0)) stiffness = 100;
    var mass = num(o.mass, 1);
    if (!(mass > 0)) mass = 1;
    var damping = num(o.damping, 10);
    var restDisp = num(o.restDisplacementThreshold, 0.01);
    var restSpeed = num(o.restSpeedThreshold, 2);
    var clamp = !!o.overshootClamping;
    var to = Number(d.to);
    var x = typeof from === 'number' && isFinite(from) ? from : 0;
    var v = num(o.velocity, 0);
    var side = x < to ? -1 : x > to ? 1 : 0;
    var last = t0;
    return {
      step: function (t) {
        if (!isFinite(to)) return { value: d.to, done: true };
        var steps = Math.min(64, Math.max(1, Math.round(t - last)));
        last = t;
        for (var i = 0; i < steps; i++) {
          var a = (-stiffness * (x - to) - damping * v) / mass;
          v += a * 0.001;
          x += v * 0.001;
          if (clamp && ((side < 0 && x >= to) || (side > 0 && x <= to))) { x = to; v = 0; }
        }
        // A value that left the numbers ends at the target rather than looping forever.
        if (!isFinite(x) || !isFinite(v)) return { value: to, done: true };
        if (Math.abs(v) < restSpeed && Math.abs(x - to) < restDisp) return { value: to, done: true };
        return { value: x, done: false };
      }
    };
  }

  function decayRun(d, from, t0) {
    var o = d.options;
    var v = num(o.velocity, 0);
    var decel = num(o.deceleration, 0.998);
    var pos = typeof from === 'number' && isFinite(from) ? from : 0;
    var range = Array.isArray(o.clamp) && o.clamp.length >= 2 ? [Number(o.clamp[0]), Number(o.clamp[1])] : null;
    var last = t0;
    return {
      step: function (t) {
        var dt = Math.max(0, t - last);
        last = t;
        pos += v * dt / 1000;
        v *= Math.pow(decel, dt);
        if (range) {
          if (pos <= range[0]) return { value: range[0], done: true };
          if (pos >= range[1]) return { value: range[1], done: true };
        }
        if (!isFinite(pos) || !isFinite(v)) return { value: isFinite(pos) ? pos : from, done: true };
        return { value: pos, done: Math.abs(v) < 0.5 };
      }
    };
  }

  function delayRun(d, from, t0) {
    var ms = Math.max(0, num(d.ms, 0));
    var inner = null;
    return {
      step: function (t) {
        if (t < t0 + ms) return { value: from, done: false };
        if (!isDescriptor(d.animation)) return { value: from, done: true };
        if (!inner) inner = startRun(d.animation, from, t0 + ms);
        var r = inner.step(t);
        if (r.done) finished(d.animation, true, r.value);
        return r;
      }
    };
  }

  // Runs one descriptor after another: next(value reached) gives the next { d, from } or null.
  // Each starts at the frame time at which the previous one ended; zero-length members finish
  // within the same frame (a bounded number of them per frame, so an endless repeat of one
  // cannot hang the frame).
  function chainRun(next, from, t0) {
    var current = null;
    var currentDesc = null;
    var value = from;
    var start = t0;
    return {
      step: function (t) {
        for (var guard = 0; guard < 256; guard++) {
          if (!current) {
            var n = next(value);
            if (!n) return { value: value, done: true };
            currentDesc = n.d;
            current = startRun(n.d, n.from, start);
          }
          var r = current.step(t);
          value = r.value;
          if (!r.done) return { value: value, done: false };
          current = null;
          start = t;
          finished(currentDesc, true, value);
        }
        return { value: value, done: false };
      }
    };
  }

  function sequenceRun(d, from, t0) {
    var list = (Array.isArray(d.animations) ? d.animations : []).filter(isDescriptor);
    var i = 0;
    return chainRun(function (value) { return i < list.length ? { d: list[i++], from: value } : null; }, from, t0);
  }

  // Without reverse every repetition starts again from the first start value; with reverse the
  // odd repetitions run from where the previous one ended back to that start value.
  function repeatRun(d, from, t0) {
    var base = d.animation;
    if (!isDescriptor(base)) return jumpRun(from);
    var count = d.count === undefined ? 2 : Number(d.count);
    if (isNaN(count)) count = 2;
    var forever = !(count > 0) || count === Infinity;
    var n = 0;
    var back = {};
    Object.keys(base).forEach(function (k) { back[k] = base[k]; });
    back.to = from;
    return chainRun(function (value) {
      if (!forever && n >= count) return null;
      var backward = d.reverse && n % 2 === 1;
      n++;
      return backward ? { d: back, from: value } : { d: base, from: from };
    }, from, t0);
  }

  // ---- Shared values -----------------------------------------------------------------------

  function SharedValue(v) {
    this.__sharedId = ++sharedSeq;
    this._value = v;
    this._run = null;
    this._desc = null;
  }

  function cancel(sv) {
    if (!sv._run) return;
    var d = sv._desc;
    sv._run = null;
    sv._desc = null;
    finished(d, false, sv._value);
  }

  function store(sv, v) {
    if (v === sv._value) return;
    sv._value = v;
    react();
  }

  function assign(sv, v) {
    cancel(sv);
    if (!isDescriptor(v)) { store(sv, v); return; }
    var run = startRun(v, sv._value, now());
    sv._run = run;
    sv._desc = v;
    __onFrame(function (t) {
      if (sv._run !== run) return false;
      var r = run.step(t);
      if (r.done) { sv._run = null; sv._desc = null; }
      store(sv, r.value);
      if (r.done) finished(v, true, sv._value);
      return !r.done;
    });
  }

  Object.defineProperty(SharedValue.prototype, 'value', {
    get: function () { return this._value; },
    set: function (v) { assign(this, v); }
  });
  SharedValue.prototype.get = function () { return this._value; };
  SharedValue.prototype.set = function (v) { assign(this, v); };

  function recompute(sv) {
    var v;
    try { v = sv._derive(); } catch (e) { logError(e); return; }
    store(sv, v);
  }

  function react() {
    if (!inDerive) {
      inDerive = true;
      try { derivedList.slice().forEach(recompute); } finally { inDerive = false; }
    }
    scheduleStyles();
  }

  // ---- Animated styles ---------------------------------------------------------------------

  function scheduleStyles() {
    if (styleScheduled || !styleList.length) return;
    styleScheduled = true;
    __onFrame(function () {
      styleScheduled = false;
      var changed = [];
      styleList.slice().forEach(function (reg) {
        if (updateStyle(reg) && changed.indexOf(reg.inst) < 0) changed.push(reg.inst);
      });
      changed.forEach(__nsFlush);
      return false;
    });
  }

  function rebuild(inst, selector) {
    var text = '';
    (inst.__workletStyles || []).forEach(function (reg) { if (reg.selector === selector) text += reg.text; });
    inst.__nsWorklet = inst.__nsWorklet || {};
    if (text) inst.__nsWorklet[selector] = text;
    else delete inst.__nsWorklet[selector];
  }

  function updateStyle(reg) {
    var style;
    try { style = reg.updater(); } catch (e) { logError(e); return false; }
    var text = __styleText(style && typeof style === 'object' ? style : {});
    if (text === reg.text) return false;
    reg.text = text;
    rebuild(reg.inst, reg.selector);
    return true;
  }

  function __attachWorkletStyle(inst) {
    inst.__nsWorklet = inst.__nsWorklet || {};
    inst.__workletStyles = [];
    inst.applyAnimatedStyle = function (selector, updater, config, callback) {
      if (typeof config === 'function' && callback === undefined) callback = config;
      var reg = { styleId: ++styleSeq, inst: inst, selector: String(selector),
        updater: typeof updater === 'function' ? updater : function () { return {}; }, text: '' };
      inst.__workletStyles.push(reg);
      styleList.push(reg);
      updateStyle(reg);
      __nsFlush(inst);
      var result = { styleId: reg.styleId };
      if (typeof callback === 'function') later(function () { callback.call(inst, result); });
      return result;
    };
    inst.clearAnimatedStyle = function (selector, ids, callback) {
      if (typeof ids === 'function' && callback === undefined) { callback = ids; ids = undefined; }
      var sel = String(selector);
      var dropped = function (reg) {
        return reg.inst === inst && reg.selector === sel && (!Array.isArray(ids) || ids.indexOf(reg.styleId) >= 0);
      };
      inst.__workletStyles = inst.__workletStyles.filter(function (reg) { return !dropped(reg); });
      styleList = styleList.filter(function (reg) { return !dropped(reg); });
      rebuild(inst, sel);
      __nsFlush(inst);
      if (typeof callback === 'function') later(function () { callback.call(inst); });
    };
  }

  // ---- wx.worklet ------------------------------------------------------------------------

  var worklet = {
    shared: function (v) { return new SharedValue(v); },
    derived: function (fn) {
      var sv = new SharedValue(undefined);
      sv._derive = typeof fn === 'function' ? fn : function () { return undefined; };
      try { sv._value = sv._derive(); } catch (e) { logError(e); }
      derivedList.push(sv);
      return sv;
    },
    cancelAnimation: function (sv) { if (sv instanceof SharedValue) cancel(sv); },
    runOnJS: function (fn) {
      return function () {
        var self = this, args = arguments;
        later(function () { fn.apply(self, args); });
      };
    },
    timing: function (to, options, callback) { return descriptor('timing', { to: to }, options, callback); },
    spring: function (to, options, callback) { return descriptor('spring', { to: to }, options, callback); },
    decay: function (options, callback) { return descriptor('decay', {}, options, callback); },
    delay: function (ms, animation) { return descriptor('delay', { ms: ms, animation: animation }); },
    sequence: function () {
      var list = arguments.length === 1 && Array.isArray(arguments[0]) ? arguments[0]
        : Array.prototype.slice.call(arguments);
      return descriptor('sequence', { animations: list });
    },
    repeat: function (animation, count, reverse, callback) {
      return descriptor('repeat', { animation: animation, count: count, reverse: !!reverse }, undefined, callback);
    },
    Easing: Easing,
    scrollViewContext: {
      scrollTo: function (node, options) {
        if (node && typeof node.scrollTo === 'function') node.scrollTo(options);
      }
    }
  };
  worklet.runOnUI = worklet.runOnJS;

  // ---- wx.router ---------------------------------------------------------------------------

  var routeBuilders = {};
  var router = {
    addRouteBuilder: function (type, builder) { routeBuilders[String(type)] = builder; },
    removeRouteBuilder: function (type) { delete routeBuilders[String(type)]; },
    getRouteContext: function (inst) {
      if (!inst || typeof inst !== 'object') return null;
      if (!inst.__routeContext) {
        var ctx = {
          primaryAnimation: worklet.shared(1),
          primaryAnimationStatus: worklet.shared(0),
          secondaryAnimation: worklet.shared(0),
          secondaryAnimationStatus: worklet.shared(0),
          userGestureInProgress: worklet.shared(0),
          startUserGesture: function () { ctx.userGestureInProgress.value = 1; },
          stopUserGesture: function () { ctx.userGestureInProgress.value = 0; },
          didPop: function () { wx.navigateBack({}); }
        };
        Object.defineProperty(inst, '__routeContext', { value: ctx, writable: true, configurable: true });
      }
      return inst.__routeContext;
    }
  };

  wx.worklet = worklet;
  wx.router = router;
  g.__attachWorkletStyle = __attachWorkletStyle;
  var baseAttach = __attachAnimate;
  __attachAnimate = function (inst) {
    if (typeof baseAttach === 'function') baseAttach(inst);
    __attachWorkletStyle(inst);
  };
})(typeof globalThis !== 'undefined' ? globalThis : this);
