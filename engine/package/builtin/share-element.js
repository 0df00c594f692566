// A shared element between the page and a page-container: an element of the container flies
// from the page element of the same key to its own place, and back when the container leaves.
var __shareElements = [];
globalThis.__shareElementsFlyBack = function (duration) {
  __shareElements.forEach(function (el) { if (el.__flownFrom) el._flyBack(duration); });
};
Component({
  properties: {
    key: { type: String, value: '' },
    name: { type: String, value: '' },
    transform: { type: Boolean, value: false },
    duration: { type: Number, value: 300 },
    easingFunction: { type: String, value: 'ease-out' },
    transitionOnGesture: Boolean, shuttleOnPush: String, shuttleOnPop: String, rectTweenType: String
  },
  data: { hidden: false, flyStyle: '' },
  lifetimes: {
    attached: function () {
      __shareElements.push(this);
      var key = this.data.key || this.data.name;
      if (!this.data.transform || !key || typeof __pageContainerOpen !== 'function' || !__pageContainerOpen()) return;
      var from = null;
      for (var i = 0; i < __shareElements.length; i++) {
        var other = __shareElements[i];
        if (other !== this && (other.data.key || other.data.name) === key) { from = other; break; }
      }
      if (from) this._flyFrom(from);
    },
    detached: function () {
      var i = __shareElements.indexOf(this);
      if (i >= 0) __shareElements.splice(i, 1);
    }
  },
  methods: {
    _rect: function (el, cb) {
      if (!('createSelectorQuery' in wx) || typeof wx.createSelectorQuery !== 'function') return cb(null);
      wx.createSelectorQuery().in(el).select('.se').boundingClientRect(function (r) { cb(r); }).exec();
    },
    _flyFrom: function (from) {
      var self = this;
      this.__flownFrom = from;
      this._rect(from, function (a) {
        self._rect(self, function (b) {
          from.setData({ hidden: true });
          if (!a || !b || !b.width || !b.height) return;
          var sx = a.width / b.width, sy = a.height / b.height;
          self.setData({ flyStyle: 'transform-origin:0 0;transform:translate(' + (a.left - b.left) + 'px,' + (a.top - b.top) + 'px) scale(' + sx + ',' + sy + ');' });
          setTimeout(function () {
            self.setData({ flyStyle: 'transform-origin:0 0;transform:none;transition:transform ' + self.data.duration + 'ms ' + self.data.easingFunction + ';' });
          }, 0);
        });
      });
    },
    _flyBack: function (duration) {
      var self = this;
      var from = this.__flownFrom;
      this.__flownFrom = null;
      this._rect(from, function (a) {
        self._rect(self, function (b) {
          if (a && b && b.width && b.height) {
            self.setData({ flyStyle: 'transform-origin:0 0;transform:translate(' + (a.left - b.left) + 'px,' + (a.top - b.top) + 'px) scale(' + a.width / b.width + ',' + a.height / b.height + ');transition:transform ' + duration + 'ms ' + self.data.easingFunction + ';' });
          }
          setTimeout(function () { if (from) from.setData({ hidden: false }); }, duration);
        });
      });
    }
  }
});
