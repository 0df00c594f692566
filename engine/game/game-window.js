// Window events in the mini-game shape, the orientation request and the benchmark levels.
// The engine calls __gameWindowResize and __gameOrientationChange when the host surface changes.
(function () {
  var g = globalThis;
  var wx = g.wx;
  var resizeListeners = [];
  var orientationListeners = [];

  function add(list, fn) {
    if (typeof fn === 'function' && list.indexOf(fn) < 0) list.push(fn);
  }
  function remove(list, fn) {
    if (typeof fn !== 'function') { list.length = 0; return; }
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }
  // Each listener gets its own copy, so one listener's changes never reach the next.
  function fire(list, payload) {
    var text = JSON.stringify(payload);
    var copy = list.slice();
    for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], null, [JSON.parse(text)]);
    return true;
  }

  g.__gameWindowResize = function (size) { return fire(resizeListeners, size); };
  g.__gameOrientationChange = function (o) { return fire(orientationListeners, o); };

  if (!wx) return;
  wx.onWindowResize = function (fn) { add(resizeListeners, fn); };
  wx.offWindowResize = function (fn) { remove(resizeListeners, fn); };
  wx.onDeviceOrientationChange = function (fn) { add(orientationListeners, fn); };
  wx.offDeviceOrientationChange = function (fn) { remove(orientationListeners, fn); };

  wx.getDeviceBenchmarkInfo = function (options) {
    var info = typeof wx.getSystemInfoSync === 'function' ? wx.getSystemInfoSync() : {};
    var benchmark = typeof info.benchmarkLevel === 'number' ? info.benchmarkLevel : -1;
    var model;
    if (typeof info.modelLevel === 'number') model = info.modelLevel;
    else if (benchmark >= 30) model = 1;
    else if (benchmark >= 15) model = 2;
    else if (benchmark >= 1) model = 3;
    else model = 0;
    return __asyncOk(options, 'getDeviceBenchmarkInfo', { benchmarkLevel: benchmark, modelLevel: model });
  };

  wx.setDeviceOrientation = function (options) {
    options = options || {};
    var value = options.value;
    if (value !== 'portrait' && value !== 'landscape') {
      var result = { errMsg: 'setDeviceOrientation:fail invalid value ' + String(value) };
      setTimeout(function () {
        if (typeof options.fail === 'function') g.__gameCall(options.fail, null, [result]);
        if (typeof options.complete === 'function') g.__gameCall(options.complete, null, [result]);
      }, 0);
      return undefined;
    }
    if (typeof __native_host_event === 'function')
      __native_host_event(JSON.stringify({ type: 'deviceOrientation', value: value }));
    return __asyncOk(options, 'setDeviceOrientation', {});
  };
})();
