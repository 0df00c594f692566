// A half-screen sheet dragged between its child sizes. The sheet's box carries its state
// ("max" when fully open, else "mid") so the host can decide whether an upward drag that starts
// on a list inside the sheet moves the sheet or scrolls the list.
var __dsFull = 0.0001;

function __dsNum(v, fallback) { return typeof v === 'number' && isFinite(v) ? v : fallback; }

Component({
  properties: {
    initialChildSize: { type: Number, value: 0.5 },
    minChildSize: { type: Number, value: 0.25 },
    maxChildSize: { type: Number, value: 1 },
    snap: { type: Boolean, value: false },
    snapSizes: { type: Array, value: [] },
    onsizeupdate: { type: String, value: '' }
  },
  data: { size: 0.5, maxed: false },
  lifetimes: {
    attached: function () {
      this._height = 0;
      this._setSize(this._limit(__dsNum(this.data.initialChildSize, 0.5)), false);
      this._measure();
    }
  },
  methods: {
    _limit: function (size) {
      var lo = __dsNum(this.data.minChildSize, 0.25), hi = __dsNum(this.data.maxChildSize, 1);
      return Math.min(hi, Math.max(lo, size));
    },
    _containerHeight: function () {
      if (this._height > 0) return this._height;
      try {
        var info = typeof wx.getWindowInfo === 'function' ? wx.getWindowInfo() : wx.getSystemInfoSync();
        if (info && info.windowHeight > 0) return info.windowHeight;
      } catch (e) {}
      return 667;
    },
    _measure: function () {
      if (typeof wx.createSelectorQuery !== 'function') return;
      var self = this;
      wx.createSelectorQuery().in(this).select('.ds-wrap').boundingClientRect().exec(function (r) {
        if (r && r[0] && r[0].height > 0) self._height = r[0].height;
      });
    },
    // Sets the size; `report` tells the owner and the page.
    _setSize: function (size, report) {
      var maxed = size >= __dsNum(this.data.maxChildSize, 1) - __dsFull;
      this.setData({ size: size, maxed: maxed });
      if (!report) return;
      var detail = { pixels: size * this._containerHeight(), size: size };
      var name = this.data.onsizeupdate;
      if (name) {
        var owner = typeof this.selectOwnerComponent === 'function' ? this.selectOwnerComponent() : null;
        if (owner && typeof owner[name] === 'function') owner[name](detail);
      }
      this.triggerEvent('sizeupdate', detail);
    },
    // Moves to `to` through the sheet's animation channel: the sheet takes the larger of the two
    // sizes and slides by a translation, then settles at the end size.
    _animateTo: function (to, ms, easing) {
      var from = this.data.size;
      var self = this;
      if (this._anim) this.clearAnimation('.ds-sheet');
      if (from === to && !this._anim) return;
      if (!(ms > 0) || from === to || typeof this.animate !== 'function') {
        this._anim = false;
        this._setSize(to, true);
        return;
      }
      var h = this._containerHeight();
      var larger = Math.max(from, to);
      this._anim = true;
      this.setData({ size: larger });
      this.animate('.ds-sheet', [
        { transform: 'translateY(' + (larger - from) * h + 'px)', ease: easing || 'ease' },
        { transform: 'translateY(' + (larger - to) * h + 'px)' }
      ], ms, function () {
        self._anim = false;
        self.clearAnimation('.ds-sheet');
        self._setSize(to, true);
      });
    },
    _onTouchStart: function (e) {
      var t = (e.touches && e.touches[0]) || (e.changedTouches && e.changedTouches[0]) || {};
      if (this._anim) { this.clearAnimation('.ds-sheet'); this._anim = false; }
      this._drag = { y: Number(t.pageY) || 0, size: this.data.size, moves: 0 };
      this._measure();
    },
    _onTouchMove: function (e) {
      var d = this._drag;
      if (!d) return;
      var t = (e.touches && e.touches[0]) || (e.changedTouches && e.changedTouches[0]) || {};
      d.moves++;
      var size = this._limit(d.size + (d.y - (Number(t.pageY) || 0)) / this._containerHeight());
      if (size !== this.data.size) this._setSize(size, true);
    },
    _onTouchEnd: function () {
      if (!this._drag) return;
      this._drag = null;
      this._release();
    },
    // A list inside took the drag over: a sheet that barely moved goes back.
    _onTouchCancel: function () {
      var d = this._drag;
      if (!d) return;
      this._drag = null;
      if (d.moves <= 1) {
        if (d.size !== this.data.size) this._setSize(d.size, true);
        return;
      }
      this._release();
    },
    _release: function () {
      if (!this.data.snap) return;
      var size = this.data.size;
      var stops = [__dsNum(this.data.minChildSize, 0.25), __dsNum(this.data.maxChildSize, 1)]
        .concat((this.data.snapSizes || []).filter(function (s) { return typeof s === 'number' && isFinite(s); }));
      var best = stops[0];
      for (var i = 1; i < stops.length; i++)
        if (Math.abs(stops[i] - size) < Math.abs(best - size)) best = stops[i];
      this._animateTo(best, 300, 'ease');
    },
    scrollTo: function (o) {
      o = o || {};
      var target = this.data.size;
      if (typeof o.size === 'number' && isFinite(o.size)) target = o.size;
      else if (typeof o.pixels === 'number' && isFinite(o.pixels)) target = o.pixels / this._containerHeight();
      target = this._limit(target);
      var ms = o.animated === false ? 0 : (typeof o.duration === 'number' ? o.duration : 300);
      this._animateTo(target, ms, o.easingFunction || 'ease');
    }
  }
});
