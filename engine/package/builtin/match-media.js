// Renders its children only while the window matches the given sizes and orientation.
Component({
  options: { virtualHost: true },
  properties: {
    minWidth: { type: Number, value: -1 }, maxWidth: { type: Number, value: -1 }, width: { type: Number, value: -1 },
    minHeight: { type: Number, value: -1 }, maxHeight: { type: Number, value: -1 }, height: { type: Number, value: -1 },
    orientation: { type: String, value: '' }
  },
  data: { matched: false },
  lifetimes: {
    attached: function () {
      var self = this;
      this.setData({ matched: this._matches(this._window()) });
      if (typeof this.createMediaQueryObserver === 'function') {
        this.__mq = this.createMediaQueryObserver();
        var q = {};
        ['minWidth', 'maxWidth', 'width', 'minHeight', 'maxHeight', 'height'].forEach(function (k) {
          if (self.data[k] >= 0) q[k] = self.data[k];
        });
        if (this.data.orientation) q.orientation = this.data.orientation;
        this.__mq.observe(q, function (r) { self.setData({ matched: !!r.matches }); });
      }
    },
    detached: function () { if (this.__mq && this.__mq.disconnect) this.__mq.disconnect(); }
  },
  methods: {
    _window: function () {
      try {
        if ('getWindowInfo' in wx && typeof wx.getWindowInfo === 'function') return wx.getWindowInfo();
      } catch (e) {}
      return { windowWidth: 375, windowHeight: 667 };
    },
    _matches: function (w) {
      var d = this.data;
      var width = w.windowWidth, height = w.windowHeight;
      if (d.minWidth >= 0 && width < d.minWidth) return false;
      if (d.maxWidth >= 0 && width > d.maxWidth) return false;
      if (d.width >= 0 && width !== d.width) return false;
      if (d.minHeight >= 0 && height < d.minHeight) return false;
      if (d.maxHeight >= 0 && height > d.maxHeight) return false;
      if (d.height >= 0 && height !== d.height) return false;
      if (d.orientation === 'landscape' && !(width > height)) return false;
      if (d.orientation === 'portrait' && width > height) return false;
      return true;
    }
  }
});
