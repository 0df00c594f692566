// The closed look of a container transition.
Component({
  properties: {
    closedColor: { type: String, value: 'white' },
    closedBorderRadius: { type: Number, value: 0 },
    closedElevation: { type: Number, value: 0, observer: '_shadow' },
    openColor: String, openBorderRadius: Number, openElevation: Number, middleColor: String,
    transitionType: String, transitionDuration: Number
  },
  data: { shadow: '' },
  lifetimes: { attached: function () { this._shadow(this.data.closedElevation); } },
  methods: {
    _shadow: function (e) {
      this.setData({ shadow: e > 0 ? 'box-shadow:0 ' + e / 2 + 'px ' + e + 'px rgba(0,0,0,0.24);' : '' });
    }
  }
});
