// A pop-up that behaves like a page of its own: enter and leave animations, an overlay, and
// back actions that close it instead of leaving the page. One shown container per page.
var __pageContainerActive = null;
globalThis.__pageContainerOpen = function () { return !!__pageContainerActive; };
// The engine asks before a back action: true when a shown container took it.
globalThis.__pageContainerBack = function () {
  var page = __currentPage;
  var list = page && page.__backInterceptors;
  if (!list || !list.length) return false;
  try { return !!list[list.length - 1](); } catch (e) { console.error(e); return false; }
};

function __pcOffset(position) {
  switch (position) {
  case 'top': return 'transform:translateY(-100%);';
  case 'right': return 'transform:translateX(100%);';
  case 'center': return 'transform:translate(-50%,-50%) scale(0.9);opacity:0;';
  default: return 'transform:translateY(100%);';
  }
}

function __pcRest(position) {
  return position === 'center' ? 'transform:translate(-50%,-50%) scale(1);opacity:1;' : 'transform:translate(0,0);';
}

Component({
  properties: {
    show: { type: Boolean, value: false, observer: '_showChanged' },
    duration: { type: Number, value: 300 },
    zIndex: { type: Number, value: 100 },
    overlay: { type: Boolean, value: true },
    position: { type: String, value: 'bottom' },
    round: { type: Boolean, value: false },
    closeOnSlideDown: { type: Boolean, value: false },
    overlayStyle: { type: String, value: '' },
    customStyle: { type: String, value: '' }
  },
  data: { visible: false, overlayOpacity: 0, panelStyle: '' },
  lifetimes: {
    attached: function () {
      this.__attachedOnce = true;
      if (this.data.show) this._enter();
    },
    detached: function () { this._release(); }
  },
  methods: {
    _showChanged: function (now) {
      if (!this.__attachedOnce) return;
      if (now) this._enter(); else this._leave();
    },
    _transition: function (ms) { return 'transition:transform ' + ms + 'ms ease-out, opacity ' + ms + 'ms ease-out;'; },
    _enter: function () {
      if (this.__open) return;
      if (__pageContainerActive && __pageContainerActive !== this) {
        console.warn('[page-container] 同一页面只能显示一个 page-container，这一个保持隐藏');
        return;
      }
      var self = this;
      this.__open = true;
      __pageContainerActive = this;
      var page = __currentPage;
      if (page) {
        if (!page.__backInterceptors) Object.defineProperty(page, '__backInterceptors', { value: [], writable: true, configurable: true });
        this.__interceptor = function () { self._leave(); return true; };
        page.__backInterceptors.push(this.__interceptor);
      }
      this.triggerEvent('beforeenter', {});
      this.setData({ visible: true, overlayOpacity: 0, panelStyle: __pcOffset(this.data.position) });
      setTimeout(function () {
        if (!self.__open) return;
        self.setData({ overlayOpacity: 1, panelStyle: __pcRest(self.data.position) + self._transition(self.data.duration) });
        self.triggerEvent('enter', {});
        setTimeout(function () { if (self.__open) self.triggerEvent('afterenter', {}); }, self.data.duration);
      }, 0);
    },
    _leave: function () {
      if (!this.__open) return;
      var self = this;
      this.__open = false;
      this.triggerEvent('beforeleave', {});
      this.setData({ overlayOpacity: 0, panelStyle: __pcOffset(this.data.position) + this._transition(this.data.duration) });
      this.triggerEvent('leave', {});
      if (typeof __shareElementsFlyBack === 'function') __shareElementsFlyBack(this.data.duration);
      setTimeout(function () {
        self.setData({ visible: false });
        self._release();
        self.triggerEvent('afterleave', {});
      }, this.data.duration);
    },
    _release: function () {
      if (__pageContainerActive === this) __pageContainerActive = null;
      var page = __currentPage;
      var list = page && page.__backInterceptors;
      if (list && this.__interceptor) {
        var i = list.indexOf(this.__interceptor);
        if (i >= 0) list.splice(i, 1);
      }
      this.__interceptor = null;
    },
    _onOverlayTap: function () { this.triggerEvent('clickoverlay', {}); },
    _windowHeight: function () {
      try {
        if ('getWindowInfo' in wx && typeof wx.getWindowInfo === 'function') return wx.getWindowInfo().windowHeight || 667;
      } catch (e) {}
      return 667;
    },
    _onTouchStart: function (e) {
      var t = e.touches && e.touches[0];
      this.__dragFrom = t ? t.clientY : null;
      this.__dragBy = 0;
    },
    _onTouchMove: function (e) {
      if (!this.data.closeOnSlideDown || this.__dragFrom === null || this.__dragFrom === undefined) return;
      var t = e.touches && e.touches[0];
      if (!t) return;
      this.__dragBy = Math.max(0, t.clientY - this.__dragFrom);
      this.setData({ panelStyle: 'transform:translateY(' + this.__dragBy + 'px);' });
    },
    _onTouchEnd: function () {
      if (!this.data.closeOnSlideDown || this.__dragFrom === null || this.__dragFrom === undefined) return;
      var by = this.__dragBy || 0;
      this.__dragFrom = null;
      if (by > this._windowHeight() / 5) this._leave();
      else this.setData({ panelStyle: __pcRest(this.data.position) + this._transition(200) });
    }
  }
});
