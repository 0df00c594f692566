// Small app and device APIs: network type, the capsule rectangle, canIUse, the update and log
// managers, account info and settings, share menu, screen, background, battery, keyboard,
// memory warnings, ext config and image info. Values the host knows come from
// __hostSystemInfo; intents go to the host as events or requests.
(function () {
  function host() { return typeof __hostSystemInfo === 'object' && __hostSystemInfo ? __hostSystemInfo : {}; }
  function copy(v) { return JSON.parse(JSON.stringify(v)); }
  function sys() { try { return wx.getSystemInfoSync(); } catch (e) { return {}; } }
  function emit(ev) { if (typeof __emitHostEvent === 'function') __emitHostEvent(ev); }
  function request(kind, value) {
    if (typeof __native_host_request === 'function') __native_host_request(kind, JSON.stringify(value));
  }
  function listeners() {
    var list = [];
    return {
      on: function (fn) { if (typeof fn === 'function') list.push(fn); },
      off: function (fn) { list = fn === undefined ? [] : list.filter(function (f) { return f !== fn; }); },
      fire: function (res) { list.slice().forEach(function (fn) { try { fn(res); } catch (e) { console.error(e); } }); }
    };
  }

  // Network.
  var networkType = null;
  var network = listeners();
  wx.getNetworkType = function (o) {
    var type = networkType !== null ? networkType : (typeof host().networkType === 'string' ? host().networkType : 'wifi');
    return __asyncOk(o, 'getNetworkType', { networkType: type, signalStrength: 0, hasSystemProxy: false });
  };
  wx.onNetworkStatusChange = network.on;
  wx.offNetworkStatusChange = network.off;
  wx.onNetworkWeakChange = function () {};
  wx.offNetworkWeakChange = function () {};
  globalThis.__dispatchNetworkStatus = function (type) {
    networkType = type ? String(type) : 'none';
    network.fire({ isConnected: networkType !== 'none', networkType: networkType });
  };

  // The capsule; the engine's own capsule uses the same formula.
  wx.getMenuButtonBoundingClientRect = function () {
    var h = host();
    if (h.menuButton && typeof h.menuButton === 'object') return copy(h.menuButton);
    var s = sys();
    var gap = String(s.platform || '').toLowerCase() === 'android' ? 8 : 4;
    var top = (s.statusBarHeight || 20) + gap;
    var right = s.windowWidth - 7;
    return { width: 87, height: 32, top: top, bottom: top + 32, left: right - 87, right: right };
  };

  var drawnTags = ['view', 'block', 'scroll-view', 'swiper', 'swiper-item', 'text', 'rich-text', 'icon', 'image', 'video',
    'canvas', 'button', 'input', 'textarea', 'switch', 'slider', 'progress', 'checkbox', 'checkbox-group', 'radio',
    'radio-group', 'picker', 'picker-view', 'picker-view-column', 'form', 'navigator', 'label', 'map', 'grid-view',
    'list-view', 'cover-view', 'cover-image', 'span', 'movable-area', 'list-builder', 'grid-builder', 'sticky-header',
    'sticky-section', 'page-container', 'match-media', 'root-portal', 'page-meta', 'navigation-bar', 'draggable-sheet',
    'audio', 'editor', 'movable-view', 'tap-gesture-handler', 'double-tap-gesture-handler', 'long-press-gesture-handler',
    'pan-gesture-handler', 'horizontal-drag-gesture-handler', 'vertical-drag-gesture-handler', 'scale-gesture-handler',
    'force-press-gesture-handler', 'open-data', 'open-container', 'share-element', 'snapshot', 'ad', 'ad-custom',
    'official-account', 'official-account-publish', 'store-product', 'store-coupon', 'store-gift', 'store-home',
    'functional-page-navigator'];
  wx.canIUse = function (schema) {
    var parts = String(schema === undefined ? '' : schema).split('.');
    var name = parts[0];
    if ((name === 'wx' || (typeof __wxIsAlias === 'function' && __wxIsAlias(name))) && parts.length > 1) name = parts[1];
    if (drawnTags.indexOf(name) >= 0) return true;
    if (Array.isArray(globalThis.__hostComponents) && globalThis.__hostComponents.indexOf(name) >= 0) return true;
    var on = typeof __wxImpl === 'object' && __wxImpl ? __wxImpl : wx;
    var v;
    try { v = on[name]; } catch (e) { return false; }
    if (typeof v === 'function') return !v.__default;
    return v !== undefined && v !== null;
  };

  var updateManager = null;
  wx.getUpdateManager = function () {
    if (updateManager) return updateManager;
    updateManager = {
      onCheckForUpdate: function (fn) { if (typeof fn === 'function') setTimeout(function () { fn({ hasUpdate: false }); }, 0); },
      applyUpdate: function () {}, onUpdateReady: function () {}, onUpdateFailed: function () {}
    };
    return updateManager;
  };

  wx.getAccountInfoSync = function () {
    var h = host();
    if (h.accountInfo && typeof h.accountInfo === 'object') return copy(h.accountInfo);
    var appId = typeof h.appId === 'string' ? h.appId : (typeof __projectAppId === 'string' ? __projectAppId : '');
    return { miniProgram: { appId: appId, envVersion: typeof h.envVersion === 'string' ? h.envVersion : 'develop', version: '' }, plugin: {} };
  };
  if (!('__wxConfig' in globalThis)) {
    var config;
    Object.defineProperty(globalThis, '__wxConfig', {
      configurable: true,
      get: function () {
        if (config === undefined) {
          var a = wx.getAccountInfoSync();
          config = { envVersion: a.miniProgram.envVersion, accountInfo: a, platform: String(sys().platform || '').toLowerCase(), appid: a.miniProgram.appId };
        }
        return config;
      },
      set: function (v) { config = v; }
    });
  }
  wx.getSetting = function (o) {
    var h = host();
    var auth;
    if (h.authSetting && typeof h.authSetting === 'object') auth = copy(h.authSetting);
    else {
      var a = wx.getAppAuthorizeSetting ? wx.getAppAuthorizeSetting() : {};
      auth = { 'scope.userLocation': a.locationAuthorized === 'authorized', 'scope.camera': a.cameraAuthorized === 'authorized',
        'scope.record': a.microphoneAuthorized === 'authorized', 'scope.writePhotosAlbum': a.albumAuthorized === 'authorized' };
    }
    return __asyncOk(o, 'getSetting', { authSetting: auth, subscriptionsSetting: { mainSwitch: true } });
  };

  ['showShareMenu', 'hideShareMenu', 'updateShareMenu', 'showShareImageMenu'].forEach(function (name) {
    wx[name] = function (o) {
      var ev = { type: 'shareMenu', action: name };
      if (o && typeof o === 'object') Object.keys(o).forEach(function (k) { if (typeof o[k] !== 'function') ev[k] = o[k]; });
      emit(ev);
      return __asyncOk(o, name);
    };
  });

  var brightness = 0.5;
  var capture = listeners();
  wx.setKeepScreenOn = function (o) {
    emit({ type: 'keepScreenOn', keepScreenOn: !!(o && o.keepScreenOn) });
    return __asyncOk(o, 'setKeepScreenOn');
  };
  wx.setScreenBrightness = function (o) {
    var v = Number(o && o.value);
    brightness = Math.min(1, Math.max(0, v === v ? v : 0));
    emit({ type: 'screenBrightness', value: brightness });
    return __asyncOk(o, 'setScreenBrightness');
  };
  wx.getScreenBrightness = function (o) {
    var h = host();
    return __asyncOk(o, 'getScreenBrightness', { value: typeof h.screenBrightness === 'number' ? h.screenBrightness : brightness });
  };
  wx.onUserCaptureScreen = capture.on;
  wx.offUserCaptureScreen = capture.off;
  globalThis.__dispatchUserCaptureScreen = function () { capture.fire({}); };

  wx.setBackgroundColor = function (o) {
    var v = {};
    ['backgroundColor', 'backgroundColorTop', 'backgroundColorBottom'].forEach(function (k) { if (o && typeof o[k] === 'string') v[k] = o[k]; });
    request('backgroundColor', v);
    return __asyncOk(o, 'setBackgroundColor');
  };
  wx.setBackgroundTextStyle = function (o) {
    emit({ type: 'backgroundTextStyle', textStyle: o && o.textStyle ? o.textStyle : 'dark' });
    return __asyncOk(o, 'setBackgroundTextStyle');
  };

  wx.getBatteryInfoSync = function () {
    var b = host().battery;
    return b && typeof b === 'object' ? { level: b.level, isCharging: b.isCharging } : { level: 100, isCharging: true };
  };
  wx.getBatteryInfo = function (o) { return __asyncOk(o, 'getBatteryInfo', wx.getBatteryInfoSync()); };

  var keyboard = listeners();
  wx.hideKeyboard = function (o) { request('hideKeyboard', {}); return __asyncOk(o, 'hideKeyboard'); };
  wx.onKeyboardHeightChange = keyboard.on;
  wx.offKeyboardHeightChange = keyboard.off;
  globalThis.__dispatchKeyboardHeight = function (h) {
    var n = Number(h);
    keyboard.fire({ height: n === n ? n : 0, duration: 0.25 });
  };

  function logger(prefix) {
    var out = {};
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
      out[level] = function () {
        var args = [prefix].concat(Array.prototype.slice.call(arguments));
        (console[level] || console.log).apply(console, args);
      };
    });
    out.setFilterMsg = out.addFilterMsg = out.in = out.tag = function () { return out; };
    return out;
  }
  wx.getLogManager = function () { return logger('[LogManager]'); };
  wx.getRealtimeLogManager = function () { return logger('[RealtimeLog]'); };
  wx.reportAnalytics = wx.reportEvent = wx.reportMonitor = wx.reportPerformance = function () {};
  wx.getPerformance = function () {
    var start = Date.now();
    return { now: function () { return Date.now() - start; }, getEntries: function () { return []; },
      getEntriesByName: function () { return []; }, getEntriesByType: function () { return []; },
      createObserver: function () { return { observe: function () {}, disconnect: function () {} }; } };
  };

  var memory = listeners();
  wx.onMemoryWarning = memory.on;
  wx.offMemoryWarning = memory.off;
  globalThis.__dispatchMemoryWarning = function (level) { memory.fire({ level: level || 10 }); };
  wx.getExtConfigSync = function () { var e = host().extConfig; return e && typeof e === 'object' ? copy(e) : {}; };
  wx.getExtConfig = function (o) { return __asyncOk(o, 'getExtConfig', { extConfig: wx.getExtConfigSync() }); };

  function imageInfo(path) {
    if (typeof __native_image_info !== 'function') return null;
    try { return JSON.parse(__native_image_info(path)); } catch (e) { return null; }
  }
  wx.getImageInfo = function (o) {
    o = o || {};
    var src = String(o.src || '');
    var answer = function (path) {
      var r = imageInfo(path);
      if (!r || r.err !== undefined) return __asyncFail(o, 'getImageInfo', r ? r.err : '无法读取图片');
      return __asyncOk(o, 'getImageInfo', { width: r.width, height: r.height, type: r.type, orientation: 'up', path: path });
    };
    if (/^https?:\/\//.test(src) && __wxHas('downloadFile')) {
      return new Promise(function (resolve, reject) {
        wx.downloadFile({ url: src, success: function (d) { resolve(answer(d.tempFilePath)); },
          // A failed download asks about no file, which answers the file-not-found error.
          fail: function () { resolve(answer('')); } });
      });
    }
    return answer(src);
  };
  wx.compressImage = function (o) {
    o = o || {};
    if (typeof __native_compress_image !== 'function') return __asyncFail(o, 'compressImage', '当前环境不支持');
    var r;
    try { r = JSON.parse(__native_compress_image(String(o.src || ''), o.quality === undefined ? 80 : o.quality,
      o.compressedWidth || 0, o.compressedHeight || 0)); } catch (e) { r = null; }
    if (!r || !r.tempFilePath) return __asyncFail(o, 'compressImage', r && r.err !== undefined ? r.err : '压缩失败');
    return __asyncOk(o, 'compressImage', { tempFilePath: r.tempFilePath });
  };
  wx.getVideoInfo = function (o) {
    o = o || {};
    if (typeof __native_video_info !== 'function') return __asyncFail(o, 'getVideoInfo', '当前环境不支持');
    var r;
    try { r = JSON.parse(__native_video_info(String(o.src || ''))); } catch (e) { r = null; }
    if (!r || r.err !== undefined) return __asyncFail(o, 'getVideoInfo', r ? r.err : '无法读取视频');
    return __asyncOk(o, 'getVideoInfo', { orientation: r.orientation, type: r.type, duration: r.duration,
      size: r.size, height: r.height, width: r.width, fps: r.fps, bitrate: r.bitrate });
  };
})();
