// Navigation-bar settings that render nothing: title, loading and colours.
Component({
  options: { virtualHost: true },
  properties: {
    title: { type: String, value: '', observer: '_title' },
    loading: { type: Boolean, value: false, observer: '_loading' },
    frontColor: { type: String, value: '', observer: '_color' },
    backgroundColor: { type: String, value: '', observer: '_color' },
    colorAnimationDuration: { type: Number, value: 0 },
    colorAnimationTimingFunc: { type: String, value: 'linear' }
  },
  lifetimes: {
    attached: function () {
      if (this.data.title) this._title(this.data.title);
      if (this.data.loading) this._loading(true);
      if (this.data.frontColor || this.data.backgroundColor) this._color();
    }
  },
  methods: {
    _title: function (t) { wx.setNavigationBarTitle({ title: t }); },
    _loading: function (on) { if (on) wx.showNavigationBarLoading({}); else wx.hideNavigationBarLoading({}); },
    _color: function () {
      wx.setNavigationBarColor({
        frontColor: this.data.frontColor || '#000000',
        backgroundColor: this.data.backgroundColor || '#ffffff',
        animation: { duration: this.data.colorAnimationDuration, timingFunc: this.data.colorAnimationTimingFunc }
      });
    }
  }
});
