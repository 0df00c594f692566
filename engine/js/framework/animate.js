// Keyframe animations of the elements a selector matches, for pages and components: `animate`
// and `clearAnimation`. Each frame writes CSS text per selector into the instance's data under
// "__nodeStyles", which the template engine appends to the matching elements' style. Frames
// step on the app's frame clock (the host's virtual clock and pinned test frames move it),
// not on Date, which ZORV_FAKE_NOW may freeze.

function __frameNow() {
  if (typeof __native_frame_ms === 'function') {
    var ms = Number(__native_frame_ms());
    if (isFinite(ms)) return ms;
  }
  return Date.now();
}

function __bezierEase(x1, y1, x2, y2) {
  function at(a, b, u) {
    var v = 1 - u;
    return 3 * u * v * v * a + 3 * u * u * v * b + u * u * u;
  }
  return function (x) {
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    var lo = 0, hi = 1, u = 0.5;
    for (var i = 0; i < 24; i++) {
      u = (lo + hi) / 2;
      if (at(x1, x2, u) < x) lo = u; else hi = u;
    }
    return at(y1, y2, u);
  };
}

function __easeFn(ease) {
  if (typeof ease === 'function') return ease;
  var name = String(ease === undefined || ease === null ? 'linear' : ease).trim();
  var m = /^cubic-bezier\(([^)]*)\)$/.exec(name);
  if (m) {
    var v = m[1].split(',').map(function (s) { return Number(s.trim()); });
    if (v.length === 4 && v.every(function (n) { return isFinite(n); }))
      return __bezierEase(v[0], v[1], v[2], v[3]);
  }
  switch (name) {
    case 'ease': return __bezierEase(0.25, 0.1, 0.25, 1);
    case 'ease-in': return __bezierEase(0.42, 0, 1, 1);
    case 'ease-out': return __bezierEase(0, 0, 0.58, 1);
    case 'ease-in-out': return __bezierEase(0.42, 0, 0.58, 1);
    case 'step-start': return function (t) { return t > 0 ? 1 : 0; };
    case 'step-end': return function (t) { return t >= 1 ? 1 : 0; };
    default: return function (t) { return t; };
  }
}

var __transformNames = ['matrix', 'matrix3d', 'rotate', 'rotate3d', 'rotateX', 'rotateY', 'rotateZ',
  'scale', 'scale3d', 'scaleX', 'scaleY', 'scaleZ', 'skew', 'skewX', 'skewY', 'translate',
  'translate3d', 'translateX', 'translateY', 'translateZ'];
var __pxProperties = ['width', 'height', 'left', 'top', 'right', 'bottom', 'borderRadius', 'fontSize',
  'borderWidth', 'marginLeft', 'marginTop', 'marginRight', 'marginBottom', 'paddingLeft',
  'paddingTop', 'paddingRight', 'paddingBottom'];

function __styleText(props) {
  var out = '';
  var transforms = [];
  Object.keys(props || {}).forEach(function (name) {
    var value = props[name];
    if (value === undefined || value === null) return;
    if (__transformNames.indexOf(name) >= 0) {
      var unit = /^(rotate|skew)/.test(name) ? 'deg' : /^translate/.test(name) ? 'px' : '';
      var args = Array.isArray(value) ? value : [value];
      transforms.push(name + '(' + args.map(function (a, i) {
        if (typeof a !== 'number') return String(a);
        if (name === 'rotate3d') return i === 3 ? a + 'deg' : String(a);
        return a + unit;
      }).join(', ') + ')');
      return;
    }
    var kebab = name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
    var text = typeof value === 'number' && __pxProperties.indexOf(name) >= 0 ? value + 'px' : String(value);
    out += kebab + ':' + text + ';';
  });
  if (transforms.length) out += 'transform:' + transforms.join(' ') + ';';
  return out;
}

function __nsFlush(inst) {
  if (!inst) return;
  var map = {};
  var anim = inst.__nsAnim || {};
  Object.keys(anim).forEach(function (sel) {
    var text = __styleText(anim[sel]);
    if (text) map[sel] = text;
  });
  var worklet = inst.__nsWorklet || {};
  Object.keys(worklet).forEach(function (sel) {
    if (worklet[sel]) map[sel] = (map[sel] || '') + worklet[sel];
  });
  var json = JSON.stringify(map);
  if (json === inst.__nsLast) return;
  inst.__nsLast = json;
  if (typeof inst.setData === 'function') inst.setData({ __nodeStyles: map });
}

var __frameJobs = [];
var __frameTimer = null;
var __inFrame = false;

function __runFrame() {
  __frameTimer = null;
  __inFrame = true;
  var jobs = __frameJobs;
  __frameJobs = [];
  var kept = [];
  var now = __frameNow();
  jobs.forEach(function (job) {
    try {
      if (job(now) === true) kept.push(job);
    } catch (e) {
      console.error('动画帧出错', e);
    }
  });
  __frameJobs = kept.concat(__frameJobs);
  __inFrame = false;
  if (__frameJobs.length && __frameTimer === null) __frameTimer = setTimeout(__runFrame, 16);
}

function __onFrame(job) {
  __frameJobs.push(job);
  if (__frameTimer === null && !__inFrame) __frameTimer = setTimeout(__runFrame, 0);
}

// Colours as [r, g, b, a], or null.
function __animColour(v) {
  if (typeof v !== 'string') return null;
  var s = v.trim();
  var m = /^#([0-9a-fA-F]{3,8})$/.exec(s);
  if (m) {
    var h = m[1];
    if (h.length === 3 || h.length === 4) h = h.split('').map(function (c) { return c + c; }).join('');
    if (h.length !== 6 && h.length !== 8) return null;
    return [parseInt(h.substr(0, 2), 16), parseInt(h.substr(2, 2), 16), parseInt(h.substr(4, 2), 16),
      h.length === 8 ? parseInt(h.substr(6, 2), 16) / 255 : 1];
  }
  m = /^rgba?\(([^)]*)\)$/.exec(s);
  if (m) {
    var p = m[1].split(',').map(function (x) { return Number(x.trim()); });
    if (p.length < 3 || p.some(function (n) { return !isFinite(n); })) return null;
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  }
  return null;
}

function __animNumber(v) {
  if (typeof v === 'number') return { n: v, unit: '' };
  if (typeof v !== 'string') return null;
  var m = /^\s*(-?[0-9.]+)([a-zA-Z%]*)\s*$/.exec(v);
  if (!m || !isFinite(Number(m[1]))) return null;
  return { n: Number(m[1]), unit: m[2] };
}

function __animMix(a, b, t) {
  if (Array.isArray(a) || Array.isArray(b)) {
    var xs = Array.isArray(a) ? a : [a], ys = Array.isArray(b) ? b : [b];
    var out = [];
    for (var i = 0; i < Math.max(xs.length, ys.length); i++)
      out.push(__animMix(i < xs.length ? xs[i] : ys[i], i < ys.length ? ys[i] : xs[i], t));
    return out;
  }
  var ca = __animColour(a), cb = __animColour(b);
  if (ca && cb) {
    var c = ca.map(function (x, i) { return x + (cb[i] - x) * t; });
    return 'rgba(' + Math.round(c[0]) + ',' + Math.round(c[1]) + ',' + Math.round(c[2]) + ',' +
      Math.round(c[3] * 1000) / 1000 + ')';
  }
  var na = __animNumber(a), nb = __animNumber(b);
  if (na && nb && (na.unit === nb.unit || !na.unit || !nb.unit)) {
    var n = na.n + (nb.n - na.n) * t;
    var unit = nb.unit || na.unit;
    return unit ? n + unit : n;
  }
  return t < 0.5 ? a : b;
}

var __keyframeMeta = { offset: true, ease: true, composite: true };

function __keyframesAt(frames, p) {
  var values = {};
  var names = {};
  frames.forEach(function (f) {
    Object.keys(f).forEach(function (k) { if (!__keyframeMeta[k]) names[k] = true; });
  });
  Object.keys(names).forEach(function (name) {
    var defs = frames.filter(function (f) { return Object.prototype.hasOwnProperty.call(f, name); });
    var first = defs[0], last = defs[defs.length - 1];
    if (p <= first.offset) { values[name] = first[name]; return; }
    if (p >= last.offset) { values[name] = last[name]; return; }
    for (var i = 0; i + 1 < defs.length; i++) {
      var a = defs[i], b = defs[i + 1];
      if (a.offset <= p && p <= b.offset) {
        var t = b.offset === a.offset ? 1 : (p - a.offset) / (b.offset - a.offset);
        values[name] = __animMix(a[name], b[name], __easeFn(a.ease)(t));
        return;
      }
    }
    values[name] = last[name];
  });
  return values;
}

function __attachAnimate(inst) {
  var runs = {};
  function apply(selector, frames, p) {
    inst.__nsAnim = inst.__nsAnim || {};
    var entry = inst.__nsAnim[selector] = inst.__nsAnim[selector] || {};
    var values = __keyframesAt(frames, p);
    Object.keys(values).forEach(function (k) { entry[k] = values[k]; });
    __nsFlush(inst);
  }
  inst.animate = function (selector, keyframes, duration, last) {
    if (!selector) return;
    var list = (Array.isArray(keyframes) ? keyframes : [keyframes]).filter(function (f) {
      return f && typeof f === 'object';
    }).map(function (f) { return Object.assign({}, f); });
    if (!list.length) return;
    if (list.length === 1) list.unshift({});
    list.forEach(function (f, i) {
      if (typeof f.offset !== 'number') f.offset = i / (list.length - 1);
    });
    var ms = Number(duration);
    ms = ms > 0 ? ms : 0;
    if (runs[selector]) runs[selector].stopped = true;
    var run = { stopped: false };
    runs[selector] = run;
    apply(selector, list, 0);
    if (last && typeof last === 'object' && last.scrollSource) {
      var start = Number(last.startScrollOffset) || 0;
      var polled = -Infinity, asking = false, shown = 0;
      __onFrame(function (now) {
        if (run.stopped) return false;
        if (asking || now - polled < 50 || typeof wx.createSelectorQuery !== 'function') return true;
        polled = now;
        asking = true;
        var q = wx.createSelectorQuery();
        if (q && typeof q.in === 'function' && inst.__isComponent) q = q.in(inst);
        q.select(last.scrollSource).scrollOffset().exec(function (res) {
          asking = false;
          var r = res && res[0];
          if (!r || run.stopped) return;
          var horizontal = last.orientation === 'horizontal';
          var offset = horizontal ? r.scrollLeft : r.scrollTop;
          var end = typeof last.endScrollOffset === 'number' ? last.endScrollOffset
            : horizontal ? r.scrollWidth : r.scrollHeight;
          var p = end <= start ? 0 : Math.min(1, Math.max(0, (offset - start) / (end - start)));
          if (p !== shown) { shown = p; apply(selector, list, p); }
        });
        return true;
      });
      return;
    }
    var callback = typeof last === 'function' ? last : null;
    var t0 = __frameNow();
    __onFrame(function (now) {
      if (run.stopped) return false;
      var p = ms === 0 ? 1 : Math.min(1, Math.max(0, (now - t0) / ms));
      apply(selector, list, p);
      if (p < 1) return true;
      if (runs[selector] === run) delete runs[selector];
      if (callback) {
        try { callback.call(inst); } catch (e) { console.error(e); }
      }
      return false;
    });
  };
  inst.clearAnimation = function (selector, options, callback) {
    if (typeof options === 'function') { callback = options; options = null; }
    if (runs[selector]) { runs[selector].stopped = true; delete runs[selector]; }
    var anim = inst.__nsAnim || {};
    if (anim[selector]) {
      if (options && typeof options === 'object') {
        Object.keys(options).forEach(function (k) { if (options[k]) delete anim[selector][k]; });
        if (!Object.keys(anim[selector]).length) delete anim[selector];
      } else {
        delete anim[selector];
      }
      __nsFlush(inst);
    }
    if (typeof callback === 'function') setTimeout(function () { callback.call(inst); }, 0);
  };
}
