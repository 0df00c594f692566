// The device the program runs on, from the engine's __hostSystemInfo over fixed defaults, and
// the launch and enter options.
(function () {
  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function host() { return typeof __hostSystemInfo === 'object' && __hostSystemInfo ? __hostSystemInfo : null; }
  function defaults() {
    return {
      platform: 'devtools', system: 'iOS 15.0', brand: 'devtools', model: 'iPhone', version: '8.0.5',
      SDKVersion: '3.0.0', language: 'zh_CN', fontSizeSetting: 16, theme: 'light',
      screenWidth: 375, screenHeight: 667, windowWidth: 375, windowHeight: 667,
      windowTop: 0, windowBottom: 0, screenTop: 0, pixelRatio: 2, devicePixelRatio: 2, statusBarHeight: 20,
      safeArea: { left: 0, right: 375, top: 20, bottom: 667, width: 375, height: 647 },
      safeAreaInsets: { top: 20, right: 0, bottom: 0, left: 0 },
      deviceOrientation: 'portrait', benchmarkLevel: 1
    };
  }
  function info() {
    var out = defaults();
    var h = host();
    if (h) { var c = copy(h); Object.keys(c).forEach(function (k) { out[k] = c[k]; }); }
    return out;
  }
  function pick(keys) {
    var s = info(), out = {};
    keys.forEach(function (k) { out[k] = s[k]; });
    return out;
  }
  wx.getSystemInfoSync = info;
  wx.getSystemInfo = function (options) {
    var o = options || {};
    var res = info();
    res.errMsg = 'getSystemInfo:ok';
    // Called without callbacks, as `await wx.getSystemInfo()`, it answers like every other
    // asynchronous API: with a promise.
    if (typeof o.success !== 'function' && typeof o.fail !== 'function'
      && typeof o.complete !== 'function') return Promise.resolve(res);
    if (typeof o.success === 'function') o.success(res);
    if (typeof o.complete === 'function') o.complete(res);
  };
  wx.getWindowInfo = function () {
    return pick(['pixelRatio', 'screenWidth', 'screenHeight', 'windowWidth', 'windowHeight', 'statusBarHeight',
      'safeArea', 'screenTop', 'windowTop', 'windowBottom']);
  };
  wx.getDeviceInfo = function () { return pick(['brand', 'model', 'system', 'platform', 'benchmarkLevel', 'deviceOrientation']); };
  wx.getAppBaseInfo = function () { return pick(['SDKVersion', 'version', 'language', 'theme', 'fontSizeSetting']); };
  function over(base, key) {
    var h = host();
    if (h && h[key] && typeof h[key] === 'object') Object.keys(h[key]).forEach(function (k) { base[k] = h[key][k]; });
    return base;
  }
  wx.getSystemSetting = function () {
    return over({ bluetoothEnabled: false, locationEnabled: false, wifiEnabled: true, deviceOrientation: info().deviceOrientation }, 'systemSetting');
  };
  wx.getAppAuthorizeSetting = function () {
    return over({ albumAuthorized: 'authorized', cameraAuthorized: 'authorized', locationAuthorized: 'authorized',
      microphoneAuthorized: 'authorized', notificationAuthorized: 'authorized' }, 'appAuthorizeSetting');
  };

  var resizeListeners = [];
  wx.onWindowResize = function (fn) { if (typeof fn === 'function') resizeListeners.push(fn); };
  wx.offWindowResize = function (fn) {
    if (fn === undefined) resizeListeners = [];
    else resizeListeners = resizeListeners.filter(function (f) { return f !== fn; });
  };
  globalThis.__dispatchWindowResize = function () {
    var s = info();
    var res = { size: { windowWidth: s.windowWidth, windowHeight: s.windowHeight, screenWidth: s.screenWidth, screenHeight: s.screenHeight },
      deviceOrientation: s.deviceOrientation };
    if (__currentPage && typeof __currentPage.onResize === 'function') {
      try { __currentPage.onResize(res); } catch (e) { console.error(e); }
    }
    // The page's components hear it through their `resize` page lifetime, as they hear the
    // page's show and hide.
    if (typeof __dispatchAllComponentsPageLifetime === 'function') __dispatchAllComponentsPageLifetime('resize', res);
    resizeListeners.slice().forEach(function (fn) {
      try { fn(res); } catch (e) { console.error(e); }
    });
  };

  function options(from) {
    var o = from && typeof from === 'object' ? from : {};
    return {
      path: typeof o.path === 'string' ? o.path : '',
      scene: typeof o.scene === 'number' && o.scene ? o.scene : 1001,
      query: o.query && typeof o.query === 'object' ? copy(o.query) : {},
      referrerInfo: o.referrerInfo && typeof o.referrerInfo === 'object' ? copy(o.referrerInfo) : {},
      shareTicket: '', forwardMaterials: [], chatType: undefined, apiCategory: 'default'
    };
  }
  wx.getLaunchOptionsSync = function () {
    return options(typeof __hostLaunchOptions === 'object' ? __hostLaunchOptions : null);
  };
  wx.getEnterOptionsSync = function () {
    if (typeof __hostEnterOptions === 'object' && __hostEnterOptions) return options(__hostEnterOptions);
    return wx.getLaunchOptionsSync();
  };
})();
