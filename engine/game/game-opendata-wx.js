// The open-data context's wx: the shared canvas, messages from the game, system information
// and the relation-chain APIs handed to the host.
(function () {
  var g = globalThis;
  var wx = g.wx;
  var listeners = [];
  var pending = {};
  var info = null;
  var shared = null;

  wx.getSharedCanvas = function () {
    if (shared) return shared;
    var d = __od_shared();
    if (typeof g.__GameCanvas === 'function' && g.__GameCanvas.length >= 4) {
      shared = new g.__GameCanvas(d[0], d[1], d[2], 0);
    } else {
      shared = { width: d[1], height: d[2], getContext: function () { return null; } };
    }
    Object.defineProperty(shared, '__shared', { value: true, writable: false });
    return shared;
  };
  wx.onMessage = function (fn) {
    if (typeof fn === 'function' && listeners.indexOf(fn) < 0) listeners.push(fn);
  };
  wx.offMessage = function (fn) {
    if (typeof fn !== 'function') { listeners.length = 0; return; }
    var i = listeners.indexOf(fn);
    if (i >= 0) listeners.splice(i, 1);
  };
  g.__odMessage = function (json) {
    var message = JSON.parse(json);
    var copy = listeners.slice();
    for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], null, [message]);
  };

  function systemInfo() {
    if (!info) {
      try { info = JSON.parse(__od_sysinfo()); } catch (e) { info = {}; }
    }
    var copy = {};
    for (var k in info) copy[k] = info[k];
    return copy;
  }
  wx.getSystemInfoSync = systemInfo;
  wx.getSystemInfo = function (options) { return g.__asyncOk(options, 'getSystemInfo', systemInfo()); };

  ['getFriendCloudStorage', 'getGroupCloudStorage', 'getUserCloudStorage', 'getUserCloudStorageKeys',
    'setUserCloudStorage', 'removeUserCloudStorage', 'getUserInfo', 'getPotentialFriendList',
    'getUserInteractiveStorage', 'getGroupInfo', 'getGroupMembersGameData',
    'modifyFriendInteractiveStorage', 'shareMessageToFriend', 'setMessageToFriendQuery'
  ].forEach(function (name) {
    wx[name] = function (options) {
      options = options || {};
      var args = {};
      for (var k in options) if (typeof options[k] !== 'function') args[k] = options[k];
      var id = __od_host(name, JSON.stringify(args));
      if (id < 0) return g.__asyncFail(options, name, '宿主没有提供开放数据域的 ' + name);
      var record = { options: options, name: name };
      pending[id] = record;
      if (typeof options.success !== 'function' && typeof options.fail !== 'function'
          && typeof options.complete !== 'function') {
        return new Promise(function (resolve, reject) {
          record.options = { success: resolve, fail: reject };
        });
      }
      return undefined;
    };
  });

  g.__odReply = function (id, ok, json) {
    if (!Object.prototype.hasOwnProperty.call(pending, id)) return;
    var record = pending[id];
    delete pending[id];
    var result;
    try { result = JSON.parse(json === '' ? '{}' : json); } catch (e) { result = {}; }
    if (!result || typeof result !== 'object') result = {};
    if (ok) g.__asyncOk(record.options, record.name, result);
    else g.__asyncFail(record.options, record.name, result.errMsg || 'host error');
  };
})();
