// A view dragged inside its movable-area: position, range, out-of-bounds, inertia, and the
// page's x and y, with "change" {x, y, source} for every move and "htouchmove"/"vtouchmove"
// once per drag. Single-pointer input: scaling by two fingers never happens, so "scale" never
// fires; scale-value still scales the view.
var __mvFrameMs = 16;
var __mvWindowMs = 100;

// A length in px: numbers as they are, "20rpx" through the window width.
function __mvPx(v) {
  if (typeof v === 'number') return isFinite(v) ? v : 0;
  var s = String(v === undefined || v === null ? '' : v).trim();
  var n = parseFloat(s);
  if (!isFinite(n)) return 0;
  if (/rpx$/.test(s)) {
    var w = 375;
    try {
      var info = typeof wx.getWindowInfo === 'function' ? wx.getWindowInfo() : wx.getSystemInfoSync();
      if (info && info.windowWidth > 0) w = info.windowWidth;
    } catch (e) {}
    return n * w / 750;
  }
  return n;
}

function __mvClamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

Component({
  options: { virtualHost: true, __mergeHost: true },
  properties: {
    direction: { type: String, value: 'none' },
    inertia: { type: Boolean, value: false },
    outOfBounds: { type: Boolean, value: false },
    x: { type: null, value: 0 },
    y: { type: null, value: 0 },
    damping: { type: Number, value: 20 },
    friction: { type: Number, value: 2 },
    disabled: { type: Boolean, value: false },
    scale: { type: Boolean, value: false },
    scaleMin: { type: Number, value: 0.1 },
    scaleMax: { type: Number, value: 10 },
    scaleValue: { type: Number, value: 1 },
    animation: { type: Boolean, value: true }
  },
  data: { _x: 0, _y: 0, _mode: 'none', _scaleStyle: '', _cls: '' },
  observers: {
    'direction, disabled': function () { this._applyMode(); },
    'scaleValue, scaleMin, scaleMax': function () { this._applyScale(); },
    'x, y': function (x, y) {
      if (!this._placed) return;
      this._moveTo(__mvPx(x), __mvPx(y), this.data.animation);
    }
  },
  lifetimes: {
    attached: function () {
      // A class of its own names this view's node in the page's selector queries.
      globalThis.__mvSeq = (globalThis.__mvSeq || 0) + 1;
      this.setData({ _cls: '__mv' + globalThis.__mvSeq });
      this._range = { x0: -Infinity, x1: Infinity, y0: -Infinity, y1: Infinity };
      this._pos = { x: __mvPx(this.data.x), y: __mvPx(this.data.y) };
      this._applyMode();
      this._applyScale();
      // The first placement is silent.
      this._show(this._pos.x, this._pos.y, null);
      this._placed = true;
      var self = this;
      this._measure(function () {
        var p = self._clamped(self._pos.x, self._pos.y);
        if (p.x !== self._pos.x || p.y !== self._pos.y) self._show(p.x, p.y, null);
      });
    },
    detached: function () { this._stop(); }
  },
  methods: {
    _applyMode: function () {
      var d = this.data.direction;
      var mode = this.data.disabled || d === 'none' || !d ? 'none'
        : d === 'horizontal' ? 'bubble' : 'catch';
      if (mode !== this.data._mode) this.setData({ _mode: mode });
    },
    _applyScale: function () {
      var lo = this.data.scaleMin, hi = this.data.scaleMax, v = this.data.scaleValue;
      if (!isFinite(v)) v = 1;
      if (isFinite(lo) && v < lo) v = lo;
      if (isFinite(hi) && v > hi) v = hi;
      var style = v === 1 ? '' : 'transform:scale(' + v + ');';
      if (style !== this.data._scaleStyle) this.setData({ _scaleStyle: style });
    },
    _damping: function () { var d = this.data.damping; return d > 0 ? d : 20; },
    _friction: function () { var f = this.data.friction; return f > 0 ? f : 2; },
    _axes: function () {
      var d = this.data.direction;
      return { x: d === 'all' || d === 'horizontal', y: d === 'all' || d === 'vertical' };
    },
    // The range comes from the area whose origin best matches the view's.
    _measure: function (done) {
      if (typeof wx.createSelectorQuery !== 'function') return;
      var self = this;
      var q = wx.createSelectorQuery();
      q.select('.' + this.data._cls).boundingClientRect();
      var page = wx.createSelectorQuery();
      page.selectAll('movable-area').boundingClientRect();
      q.exec(function (mine) {
        page.exec(function (areas) {
          var v = mine && mine[0], list = (areas && areas[0]) || [];
          if (!v || !list.length) { if (done) done(); return; }
          var ox = v.left - self._pos.x, oy = v.top - self._pos.y;
          var best = null, bestD = Infinity;
          list.forEach(function (a) {
            var d = Math.abs(a.left - ox) + Math.abs(a.top - oy);
            if (d < bestD) { bestD = d; best = a; }
          });
          var sx = v.width, sy = v.height;
          self._range = {
            x0: Math.min(0, best.width - sx), x1: Math.max(0, best.width - sx),
            y0: Math.min(0, best.height - sy), y1: Math.max(0, best.height - sy)
          };
          if (done) done();
        });
      });
    },
    _clamped: function (x, y) {
      var r = this._range;
      return { x: __mvClamp(x, r.x0, r.x1), y: __mvClamp(y, r.y0, r.y1) };
    },
    _outside: function (x, y) {
      var r = this._range;
      return x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1;
    },
    // Puts the view at (x, y); a source sends "change" when the position moved.
    _show: function (x, y, source) {
      var moved = x !== this._pos.x || y !== this._pos.y || this.data._x !== x || this.data._y !== y;
      this._pos = { x: x, y: y };
      if (moved) this.setData({ _x: x, _y: y });
      if (source !== null && moved) this.triggerEvent('change', { x: x, y: y, source: source });
    },
    _stop: function () {
      if (this._timer) { clearTimeout(this._timer); this._timer = null; }
    },
    // A tween with a cubic ease-out, one "change" per frame.
    _tween: function (x, y, ms, source) {
      this._stop();
      var self = this, fx = this._pos.x, fy = this._pos.y, start = Date.now();
      if (!(ms > 0) || (fx === x && fy === y)) { this._show(x, y, source); return; }
      var frame = function () {
        var t = Math.min(1, (Date.now() - start) / ms);
        var e = 1 - Math.pow(1 - t, 3);
        self._show(t >= 1 ? x : fx + (x - fx) * e, t >= 1 ? y : fy + (y - fy) * e, source);
        self._timer = t >= 1 ? null : setTimeout(frame, __mvFrameMs);
      };
      this._timer = setTimeout(frame, __mvFrameMs);
    },
    _moveTo: function (x, y, animated) {
      var p = this._clamped(x, y);
      var ms = Math.max(150, Math.min(600, 6000 / Math.max(1, this._damping())));
      if (animated) this._tween(p.x, p.y, ms, '');
      else { this._stop(); this._show(p.x, p.y, ''); }
    },
    _point: function (e) {
      var t = (e.changedTouches && e.changedTouches[0]) || (e.touches && e.touches[0]) || {};
      return { x: Number(t.pageX) || 0, y: Number(t.pageY) || 0, t: Number(e.timeStamp) || 0 };
    },
    _onTouchStart: function (e) {
      this._stop();
      var p = this._point(e);
      this._drag = { start: p, from: { x: this._pos.x, y: this._pos.y }, samples: [p], told: false };
      this._measure(null);
    },
    _onTouchMove: function (e) {
      var d = this._drag;
      if (!d) return;
      var p = this._point(e);
      var dx = p.x - d.start.x, dy = p.y - d.start.y;
      d.samples.push(p);
      while (d.samples.length > 2 && p.t - d.samples[0].t > __mvWindowMs) d.samples.shift();
      if (!d.told && (Math.abs(dx) > 2 || Math.abs(dy) > 2)) {
        d.told = true;
        this.triggerEvent(Math.abs(dx) >= Math.abs(dy) ? 'htouchmove' : 'vtouchmove',
          { x: this._pos.x, y: this._pos.y });
      }
      var axes = this._axes(), r = this._range, oob = this.data.outOfBounds;
      var along = function (from, delta, lo, hi) {
        var v = from + delta;
        if (!oob) return __mvClamp(v, lo, hi);
        if (v < lo) return lo + (v - lo) / 2;
        if (v > hi) return hi + (v - hi) / 2;
        return v;
      };
      var x = axes.x ? along(d.from.x, dx, r.x0, r.x1) : this._pos.x;
      var y = axes.y ? along(d.from.y, dy, r.y0, r.y1) : this._pos.y;
      this._show(x, y, this._outside(x, y) ? 'touch-out-of-bounds' : 'touch');
    },
    _onTouchEnd: function (e) {
      var d = this._drag;
      this._drag = null;
      if (!d) return;
      var p = this._point(e);
      if (this._outside(this._pos.x, this._pos.y)) {
        var back = this._clamped(this._pos.x, this._pos.y);
        this._tween(back.x, back.y, Math.max(150, Math.min(600, 6000 / Math.max(1, this._damping()))),
          'out-of-bounds');
        return;
      }
      var last = d.samples[d.samples.length - 1];
      if (!this.data.inertia || d.samples.length < 2 || p.t - last.t >= __mvWindowMs) return;
      var first = d.samples[0];
      for (var i = 0; i < d.samples.length; i++)
        if (last.t - d.samples[i].t <= __mvWindowMs) { first = d.samples[i]; break; }
      if (last.t <= first.t) return;
      var axes = this._axes();
      var vx = axes.x ? (last.x - first.x) / (last.t - first.t) : 0;
      var vy = axes.y ? (last.y - first.y) / (last.t - first.t) : 0;
      var decay = Math.pow(0.95, this._friction() / 2);
      var self = this;
      var step = function () {
        vx *= decay;
        vy *= decay;
        var r = self._range;
        var x = self._pos.x + vx * __mvFrameMs, y = self._pos.y + vy * __mvFrameMs;
        if (x < r.x0 || x > r.x1) { x = __mvClamp(x, r.x0, r.x1); vx = 0; }
        if (y < r.y0 || y > r.y1) { y = __mvClamp(y, r.y0, r.y1); vy = 0; }
        self._show(x, y, 'friction');
        self._timer = Math.abs(vx) + Math.abs(vy) > 0.02 ? setTimeout(step, __mvFrameMs) : null;
      };
      this._timer = setTimeout(step, __mvFrameMs);
    }
  }
});
