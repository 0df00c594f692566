// The game's touch, mouse and wheel listeners: wx.onTouchStart and its kin, and the hook the
// engine calls once per event with its name and JSON payload.
(function () {
  var g = globalThis;
  var names = {
    TouchStart: 'touchstart', TouchMove: 'touchmove', TouchEnd: 'touchend',
    TouchCancel: 'touchcancel', MouseDown: 'mousedown', MouseUp: 'mouseup',
    MouseMove: 'mousemove', Wheel: 'wheel'
  };
  var listeners = {};

  var wx = g.wx;
  Object.keys(names).forEach(function (api) {
    var kind = names[api];
    listeners[kind] = [];
    if (!wx) return;
    wx['on' + api] = function (cb) {
      var list = listeners[kind];
      if (typeof cb === 'function' && list.indexOf(cb) < 0) list.push(cb);
    };
    wx['off' + api] = function (cb) {
      var list = listeners[kind];
      if (typeof cb !== 'function') { list.length = 0; return; }
      var i = list.indexOf(cb);
      if (i >= 0) list.splice(i, 1);
    };
  });

  // One parse per event, shared by every listener; the list is copied so a listener that
  // removes itself does not disturb this round.
  g.__gameInput = function (kind, json) {
    var list = Object.prototype.hasOwnProperty.call(listeners, kind) ? listeners[kind] : null;
    if (!list || list.length === 0) return 0;
    var event = JSON.parse(json);
    var copy = list.slice();
    for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], null, [event]);
    return copy.length;
  };
})();
