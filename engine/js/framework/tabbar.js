// The tab-bar APIs: each call becomes a host request of kind "tabBar" that the engine applies to
// its native tab bar and answers through __resolveTabBar.
(function (g) {
  var nextId = 0;
  var pending = {};

  function hasCallbacks(o) {
    return !!o && (typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function');
  }

  function call(op, fields) {
    return function (options) {
      var o = options || {};
      var id = ++nextId;
      var entry = { op: op, options: o, resolve: null, reject: null };
      var promise;
      if (!hasCallbacks(o)) {
        promise = new Promise(function (resolve, reject) {
          entry.resolve = resolve;
          entry.reject = reject;
        });
      }
      pending[id] = entry;
      var request = { id: id, op: op };
      for (var i = 0; i < fields.length; i++) {
        var f = fields[i];
        // The index goes as a number; a missing one arrives as null.
        if (f === 'index') request.index = o.index === undefined ? null : o.index;
        else if (o[f] !== undefined) request[f] = o[f];
      }
      if (typeof g.__native_host_request === 'function') g.__native_host_request('tabBar', JSON.stringify(request));
      return promise;
    };
  }

  wx.setTabBarBadge = call('setTabBarBadge', ['index', 'text']);
  wx.removeTabBarBadge = call('removeTabBarBadge', ['index']);
  wx.showTabBarRedDot = call('showTabBarRedDot', ['index']);
  wx.hideTabBarRedDot = call('hideTabBarRedDot', ['index']);
  wx.setTabBarItem = call('setTabBarItem', ['index', 'text', 'iconPath', 'selectedIconPath']);
  wx.setTabBarStyle = call('setTabBarStyle', ['color', 'selectedColor', 'backgroundColor', 'borderStyle']);
  wx.showTabBar = call('showTabBar', ['animation']);
  wx.hideTabBar = call('hideTabBar', ['animation']);

  g.__resolveTabBar = function (id, ok, message) {
    var entry = pending[id];
    if (!entry) return;
    delete pending[id];
    var o = entry.options;
    var result = { errMsg: entry.op + (ok ? ':ok' : ':fail ' + message) };
    try {
      if (ok && typeof o.success === 'function') o.success(result);
      if (!ok && typeof o.fail === 'function') o.fail(result);
      if (ok && entry.resolve) entry.resolve(result);
      if (!ok && entry.reject) entry.reject(result);
    } finally {
      if (typeof o.complete === 'function') o.complete(result);
    }
  };
})(this);
