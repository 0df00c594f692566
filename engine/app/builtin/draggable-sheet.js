// A half-screen sheet dragged between its child sizes. The drag itself belongs to the gesture
// handling; here are its properties, its size and the scrollTo context method.
Component({
  properties: {
    initialChildSize: { type: Number, value: 0.5 },
    minChildSize: { type: Number, value: 0.25 },
    maxChildSize: { type: Number, value: 1 },
    snap: { type: Boolean, value: false },
    snapSizes: { type: Array, value: [] }
  },
  data: { size: 0.5 },
  lifetimes: { attached: function () { this.setData({ size: this.data.initialChildSize }); } },
  methods: {
    // TODO: dragging and snapping come with the gesture handling.
    _onTouchStart: function () {}, _onTouchMove: function () {}, _onTouchEnd: function () {},
    scrollTo: function (o) {
      o = o || {};
      var size = Math.min(this.data.maxChildSize, Math.max(this.data.minChildSize, Number(o.size) || this.data.size));
      this.setData({ size: size });
      this.triggerEvent('sizeupdate', { size: size, pixels: 0 });
    }
  }
});
