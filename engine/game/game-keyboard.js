// The host's keyboard for a mini game (an input box with a confirm key over the system
// keyboard) and the first link of the host-event hook: keyboard events are handled here, the
// rest go on to the common host-event channel.
(function () {
  var g = globalThis;
  var wx = g.wx;
  var keyboard = null;
  var lists = { keyboardInput: [], keyboardConfirm: [], keyboardComplete: [] };
  var confirmTypes = { done: 1, next: 1, search: 1, go: 1, send: 1 };

  function hostEvent(record) {
    if (typeof __native_host_event === 'function') __native_host_event(JSON.stringify(record));
  }
  function textOf(v) { return v === null || v === undefined ? '' : String(v); }

  if (wx) {
    wx.showKeyboard = function (options) {
      options = options || {};
      var max = Number(options.maxLength);
      var type = String(options.confirmType);
      var record = {
        type: 'showKeyboard',
        defaultValue: textOf(options.defaultValue),
        maxLength: options.maxLength === undefined || !isFinite(max) ? 100 : max,
        multiple: !!options.multiple,
        confirmHold: !!options.confirmHold,
        confirmType: Object.prototype.hasOwnProperty.call(confirmTypes, type) ? type : 'done'
      };
      keyboard = { value: record.defaultValue, confirmHold: record.confirmHold };
      hostEvent(record);
      return __asyncOk(options, 'showKeyboard', {});
    };
    wx.updateKeyboard = function (options) {
      options = options || {};
      if (!keyboard) return __asyncFail(options, 'updateKeyboard', 'keyboard is not shown');
      keyboard.value = textOf(options.value);
      hostEvent({ type: 'updateKeyboard', value: keyboard.value });
      return __asyncOk(options, 'updateKeyboard', {});
    };
    wx.hideKeyboard = function (options) {
      hostEvent({ type: 'hideKeyboard' });
      return __asyncOk(options || {}, 'hideKeyboard', {});
    };
    ['Input', 'Confirm', 'Complete'].forEach(function (suffix) {
      var list = lists['keyboard' + suffix];
      wx['onKeyboard' + suffix] = function (fn) {
        if (typeof fn === 'function' && list.indexOf(fn) < 0) list.push(fn);
      };
      wx['offKeyboard' + suffix] = function (fn) {
        if (typeof fn !== 'function') { list.length = 0; return; }
        var i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      };
    });
  }

  g.__gameHostEvent = function (name, json) {
    if (Object.prototype.hasOwnProperty.call(lists, name)) {
      var p;
      try { p = JSON.parse(json || '{}'); } catch (e) { p = {}; }
      if (!p || typeof p !== 'object') p = {};
      var value = textOf(p.value);
      if (keyboard) keyboard.value = value;
      var list = lists[name];
      var copy = list.slice();
      for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], null, [{ value: value }]);
      if (name === 'keyboardConfirm' && keyboard && !keyboard.confirmHold) hostEvent({ type: 'hideKeyboard' });
      if (name === 'keyboardComplete') keyboard = null;
      return list.length;
    }
    return typeof g.__hostDispatch === 'function' ? g.__hostDispatch(name, json) : 0;
  };
})();
