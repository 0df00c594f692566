// A gesture handler of kind __KIND__: its touch bindings merge into its single child and reach
// it through "__gh:" handler names. Recognition and arbitration belong to the gesture handling.
Component({
  options: { virtualHost: true },
  properties: {
    onGestureEvent: { type: String, value: '' },
    shouldResponseOnMove: { type: String, value: '' },
    shouldAcceptGesture: { type: String, value: '' },
    tag: { type: String, value: '' },
    simultaneousHandlers: { type: Array, value: [] },
    nativeView: { type: String, value: '' }
  },
  data: { __uid: '', kind: '__KIND__' },
  lifetimes: {
    attached: function () {
      __ghInstances[this.id] = this;
      this.setData({ __uid: this.id });
    },
    detached: function () { delete __ghInstances[this.id]; }
  },
  methods: {
    // TODO: recognition of the __KIND__ gesture comes with the gesture handling.
    _touchstart: function () {}, _touchmove: function () {}, _touchend: function () {}, _touchcancel: function () {}
  }
});
