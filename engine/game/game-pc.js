// Desktop devices on the script side: pointer lock, the cursor and gamepads, whose state the
// host pushes through the host-event hook.
(function () {
  var g = globalThis;
  // Gamepad indices the host may push: a wild index must not make getGamepads walk a huge list.
  var kMaxGamepadIndex = 15;
  var locked = false;
  var pads = [];
  var connectedListeners = [];
  var disconnectedListeners = [];

  function hostEvent(record) {
    if (typeof __native_host_event !== 'function') return;
    try { __native_host_event(JSON.stringify(record)); } catch (e) { console.error(e); }
  }

  function copy(v) { return JSON.parse(JSON.stringify(v)); }

  function listenerPair(list) {
    return [
      function (cb) { if (typeof cb === 'function' && list.indexOf(cb) < 0) list.push(cb); },
      function (cb) {
        if (typeof cb !== 'function') { list.length = 0; return; }
        var i = list.indexOf(cb);
        if (i >= 0) list.splice(i, 1);
      }
    ];
  }

  var wx = g.wx;
  if (wx) {
    wx.requestPointerLock = function () { hostEvent({ type: 'pointerLock', lock: true }); };
    wx.exitPointerLock = function () { hostEvent({ type: 'pointerLock', lock: false }); };
    wx.isPointerLocked = function () { return locked; };
    wx.setCursor = function (path, x, y) {
      hostEvent({
        type: 'cursor', path: path === undefined ? 'default' : String(path),
        x: isNaN(Number(x)) ? 0 : Number(x), y: isNaN(Number(y)) ? 0 : Number(y)
      });
      return true;
    };
    wx.getGamepads = function () {
      var out = [];
      for (var i = 0; i < pads.length; i++) if (pads[i] && pads[i].connected) out.push(copy(pads[i]));
      return out;
    };
    var c = listenerPair(connectedListeners);
    var d = listenerPair(disconnectedListeners);
    wx.onGamepadConnected = c[0];
    wx.offGamepadConnected = c[1];
    wx.onGamepadDisconnected = d[0];
    wx.offGamepadDisconnected = d[1];
  }

  function gamepad(o) {
    var index = typeof o.index === 'number' && !isNaN(o.index) ? Math.floor(o.index) : 0;
    if (!(index >= 0 && index <= kMaxGamepadIndex)) return 1;
    var buttons = Array.isArray(o.buttons) ? o.buttons.map(function (b) {
      b = b && typeof b === 'object' ? b : {};
      return { pressed: !!b.pressed, touched: !!(b.touched || b.pressed), value: typeof b.value === 'number' ? b.value : 0 };
    }) : [];
    var pad = {
      index: index,
      id: o.id === undefined || o.id === null ? '' : String(o.id),
      connected: o.connected !== false,
      mapping: o.mapping === undefined || o.mapping === null ? 'standard' : String(o.mapping),
      buttons: buttons,
      axes: Array.isArray(o.axes) ? o.axes.map(function (a) { return Number(a); }) : [],
      timestamp: typeof o.timestamp === 'number' ? o.timestamp : 0
    };
    var before = pads[index];
    var was = !!(before && before.connected);
    pads[index] = pad;
    if (was !== pad.connected) {
      var list = (pad.connected ? connectedListeners : disconnectedListeners).slice();
      for (var i = 0; i < list.length; i++) g.__gameCall(list[i], null, [{ gamepad: copy(pad) }]);
    }
    return 1;
  }

  var previous = typeof g.__gameHostEvent === 'function' ? g.__gameHostEvent : null;
  g.__gameHostEvent = function (name, json) {
    var o;
    try { o = JSON.parse(json); } catch (e) { o = {}; }
    if (o === null || typeof o !== 'object') o = {};
    if (name === 'pointerLockChange') { locked = !!o.locked; return 1; }
    if (name === 'gamepad') return gamepad(o);
    return previous ? previous(name, json) : 0;
  };
})();
