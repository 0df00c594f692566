// Page settings that render nothing: background, scroll position, and the page's resize and
// scroll events.
Component({
  options: { virtualHost: true },
  properties: {
    backgroundTextStyle: { type: String, value: '', observer: '_textStyle' },
    backgroundColor: { type: String, value: '', observer: '_colors' },
    backgroundColorTop: { type: String, value: '', observer: '_colors' },
    backgroundColorBottom: { type: String, value: '', observer: '_colors' },
    rootBackgroundColor: { type: String, value: '', observer: '_colors' },
    scrollTop: { type: String, value: '', observer: '_scroll' },
    scrollDuration: { type: Number, value: 300 },
    pageStyle: String, pageFontSize: String, rootFontSize: String, pageOrientation: String
  },
  lifetimes: {
    attached: function () {
      var self = this;
      if (this.data.backgroundTextStyle) this._textStyle(this.data.backgroundTextStyle);
      this._colors();
      if (this.data.scrollTop) this._scroll(this.data.scrollTop);
      if ('onWindowResize' in wx && typeof wx.onWindowResize === 'function') {
        this.__resize = function (r) { self.triggerEvent('resize', r); };
        wx.onWindowResize(this.__resize);
      }
      var events = this.__events || {};
      var page = __currentPage;
      if (events.scroll && page) {
        var own = page.onPageScroll;
        page.onPageScroll = function (e) {
          self.triggerEvent('scroll', e);
          return typeof own === 'function' ? own.apply(page, arguments) : undefined;
        };
      }
    },
    detached: function () {
      if (this.__resize && 'offWindowResize' in wx && typeof wx.offWindowResize === 'function') wx.offWindowResize(this.__resize);
    }
  },
  methods: {
    _textStyle: function (v) {
      if (v && 'setBackgroundTextStyle' in wx && typeof wx.setBackgroundTextStyle === 'function') wx.setBackgroundTextStyle({ textStyle: v });
    },
    _colors: function () {
      var d = this.data;
      var o = {};
      var plain = d.backgroundColor || d.rootBackgroundColor;
      if (plain) o.backgroundColor = plain;
      if (d.backgroundColorTop) o.backgroundColorTop = d.backgroundColorTop;
      if (d.backgroundColorBottom) o.backgroundColorBottom = d.backgroundColorBottom;
      if (Object.keys(o).length && 'setBackgroundColor' in wx && typeof wx.setBackgroundColor === 'function') wx.setBackgroundColor(o);
    },
    _scroll: function (v) {
      if (v === '' || v === null || v === undefined) return;
      var text = String(v).trim();
      var px = parseFloat(text);
      if (!isFinite(px)) return;
      if (/rpx$/.test(text)) {
        var w = 375;
        try { if ('getWindowInfo' in wx && typeof wx.getWindowInfo === 'function') w = wx.getWindowInfo().windowWidth || 375; } catch (e) {}
        px = px * w / 750;
      }
      var self = this;
      var duration = this.data.scrollDuration;
      wx.pageScrollTo({ scrollTop: px, duration: duration });
      setTimeout(function () { self.triggerEvent('scrolldone', {}); }, duration);
    }
  }
});
