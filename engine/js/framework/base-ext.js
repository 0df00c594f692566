// Base, system, privacy, advertising and AI APIs the engine answers by itself, mostly with
// fixed or derived results. An API that exists and fails beats a missing one: wrappers of
// other frameworks call through wx and throw on a missing member.
(function () {
  var hasOwn = function (o, k) { return Object.prototype.hasOwnProperty.call(o, k); };

  var hasCallbacks = __hasCallbacks;
  function settle(options, ok, res) { return __settleCall(options, ok, res, true); }

  function asyncOk(options, name, result) {
    var res = result && typeof result === 'object' ? result : {};
    res.errMsg = name + ':ok';
    return settle(options, true, res);
  }

  function asyncFail(options, name, reason) {
    return settle(options, false, { errMsg: name + ':fail ' + reason });
  }

  globalThis.__asyncOk = asyncOk;
  globalThis.__asyncFail = asyncFail;

  function sysInfo() {
    try { return 'getSystemInfoSync' in wx && typeof wx.getSystemInfoSync === 'function' ? wx.getSystemInfoSync() || {} : {}; } catch (e) { return {}; }
  }
  function hostInfo() { return typeof __hostSystemInfo === 'object' && __hostSystemInfo ? __hostSystemInfo : {}; }
  function emit(record) {
    if (typeof __emitHostEvent === 'function') return __emitHostEvent(record);
    if (typeof __native_host_event === 'function') {
      try { return __native_host_event(JSON.stringify(record)); } catch (e) { console.error(e); }
    }
    return '';
  }
  // Another module may already answer an API (the system module, a platform adapter): it wins.
  function define(name, fn) { if (!(name in wx) || typeof wx[name] !== 'function') wx[name] = fn; }

  define('getSystemInfo', function (o) { return asyncOk(o, 'getSystemInfo', sysInfo()); });
  define('getSystemInfoAsync', function (o) { return asyncOk(o, 'getSystemInfoAsync', sysInfo()); });
  define('getSkylineInfoSync', function () { return { isSupported: true, version: '1.4.0', reason: '' }; });
  define('getSkylineInfo', function (o) {
    return asyncOk(o, 'getSkylineInfo', { isSupported: true, version: '1.4.0', reason: '' });
  });
  define('getRendererUserAgent', function (o) {
    var s = sysInfo();
    return asyncOk(o, 'getRendererUserAgent', {
      userAgent: 'Mozilla/5.0 (' + s.platform + '; ' + s.system + ') Zorvane/0.1 MicroMessenger/' + s.version + ' miniProgram Skyline/1.4.0'
    });
  });
  define('getDeviceBenchmarkInfo', function (o) {
    var level = Number(sysInfo().benchmarkLevel) || 0;
    return asyncOk(o, 'getDeviceBenchmarkInfo', { benchmarkLevel: level, modelLevel: level > 0 ? Math.min(4, level) : 0 });
  });
  define('getApiCategory', function () { return { apiCategory: 'default' }; });
  define('setEnableDebug', function (o) {
    o = o || {};
    if (typeof __native_host_event === 'function') {
      try { __native_host_event(JSON.stringify({ type: 'enableDebug', enable: o.enableDebug !== undefined ? !!o.enableDebug : !!o.enable })); } catch (e) { console.error(e); }
    }
    return asyncOk(o, 'setEnableDebug');
  });
  define('checkIsPictureInPictureActive', function () { return !!globalThis.__pipActive; });
  define('getShowSplashAdStatus', function (o) { return asyncOk(o, 'getShowSplashAdStatus', { status: 'invalid' }); });
  define('getExptInfoSync', function () { return {}; });
  define('isVKSupport', function () { return false; });
  define('checkIsOpenAccessibility', function (o) {
    return asyncOk(o, 'checkIsOpenAccessibility', { open: !!hostInfo().accessibility });
  });
  define('getScreenRecordingState', function (o) {
    return asyncOk(o, 'getScreenRecordingState', { state: typeof __screenRecording === 'string' ? __screenRecording : 'off' });
  });
  ['preloadWebview', 'preloadSkylineView', 'preloadAssets'].forEach(function (n) {
    define(n, function (o) { return asyncOk(o, n); });
  });
  define('preDownloadSubpackage', function (o) {
    o = o || {};
    var listeners = [];
    var task = { onProgressUpdate: function (fn) { if (typeof fn === 'function') listeners.push(fn); } };
    setTimeout(function () {
      listeners.slice().forEach(function (fn) {
        try { fn({ progress: 100, totalBytesWritten: 0, totalBytesExpectedToWrite: 0 }); } catch (e) { console.error(e); }
      });
    }, 0);
    var pkg = o.packageName !== undefined ? o.packageName : o.packageType !== undefined ? o.packageType : '';
    asyncOk(hasCallbacks(o) ? o : { success: function () {} }, 'preDownloadSubpackage', { packageName: pkg });
    return task;
  });
  define('getPluginUpdateManager', function () {
    return {
      onCheckForUpdate: function (fn) {
        if (typeof fn === 'function') setTimeout(function () { fn({ hasUpdate: false }); }, 0);
      },
      onUpdateReady: function () {},
      onUpdateFailed: function () {},
      applyUpdate: function () {}
    };
  });

  var idleSeq = 0;
  var idleTimers = {};
  define('requestIdleCallback', function (cb) {
    var id = ++idleSeq;
    var start = Date.now();
    idleTimers[id] = setTimeout(function () {
      delete idleTimers[id];
      if (typeof cb === 'function')
        cb({ didTimeout: false, timeRemaining: function () { return Math.max(0, 16 - (Date.now() - start)); } });
    }, 1);
    return id;
  });
  define('cancelIdleCallback', function (id) {
    if (!hasOwn(idleTimers, id)) return;
    clearTimeout(idleTimers[id]);
    delete idleTimers[id];
  });

  function randomValues(o, name) {
    o = o || {};
    var n = Number(o.length);
    if (!(n >= 1 && n <= 65536) || Math.floor(n) !== n) return asyncFail(o, name, 'parameter error: length should be 1~65536');
    var b64 = typeof __native_random === 'function' ? __native_random(String(n)) : '';
    if (!b64 || typeof __native_b64_decode !== 'function') return asyncFail(o, name, 'random source unavailable');
    return asyncOk(o, name, { randomValues: __native_b64_decode(b64) });
  }
  define('getRandomValues', function (o) { return randomValues(o, 'getRandomValues'); });
  define('getUserCryptoManager', function () {
    return {
      getRandomValues: function (o) { return randomValues(o, 'getRandomValues'); },
      getLatestUserKey: function (o) {
        return typeof __hostInvoke === 'function' ? __hostInvoke('UserCryptoManager.getLatestUserKey', o) : asyncFail(o, 'getLatestUserKey', 'no host');
      }
    };
  });
  define('hideHomeButton', function (o) {
    emit({ type: 'navigationBar', homeButton: false });
    return asyncOk(o, 'hideHomeButton');
  });
  define('setTopBarText', function (o) { return asyncOk(o, 'setTopBarText'); });
  define('setWindowSize', function (o) {
    o = o || {};
    emit({ type: 'windowSize', width: typeof o.width === 'number' ? o.width : 0, height: typeof o.height === 'number' ? o.height : 0 });
    return asyncOk(o, 'setWindowSize');
  });
  define('loadBuiltInFontFace', function (o) { return asyncFail(o, 'loadBuiltInFontFace', '当前环境没有内置字体'); });
  define('getSelectedTextRange', function (o) {
    var f = globalThis.__focusedInput;
    if (!f || typeof f !== 'object') return asyncFail(o, 'getSelectedTextRange', 'no focused input');
    return asyncOk(o, 'getSelectedTextRange', { start: f.start, end: f.end });
  });
  define('getPrivacySetting', function (o) {
    var p = hostInfo().privacy || {};
    return asyncOk(o, 'getPrivacySetting', {
      needAuthorization: !!p.needAuthorization,
      privacyContractName: typeof p.privacyContractName === 'string' ? p.privacyContractName : ''
    });
  });
  define('requirePrivacyAuthorize', function (o) { return asyncOk(o, 'requirePrivacyAuthorize'); });

  function makeAd(className) {
    var lists = { Load: [], Error: [], Close: [] };
    var failure = function () { return { errMsg: className + ':fail no advertisement', errCode: 1004 }; };
    function notifyError() {
      lists.Error.slice().forEach(function (fn) { try { fn(failure()); } catch (e) { console.error(e); } });
    }
    var ad = {
      load: function () {
        return new Promise(function (resolve, reject) {
          setTimeout(function () { notifyError(); reject(failure()); }, 0);
        });
      },
      show: function () { return Promise.reject(failure()); },
      destroy: function () { lists.Load = []; lists.Error = []; lists.Close = []; }
    };
    Object.keys(lists).forEach(function (n) {
      ad['on' + n] = function (fn) { if (typeof fn === 'function') lists[n].push(fn); };
      ad['off' + n] = function (fn) {
        lists[n] = typeof fn === 'function' ? lists[n].filter(function (f) { return f !== fn; }) : [];
      };
    });
    setTimeout(notifyError, 0);
    return ad;
  }
  define('createRewardedVideoAd', function () { return makeAd('RewardedVideoAd'); });
  define('createInterstitialAd', function () { return makeAd('InterstitialAd'); });

  var AI_REASON = '当前环境不支持 AI 推理';
  define('createInferenceSession', function () {
    var errorListeners = [];
    var err = { errMsg: 'createInferenceSession:fail ' + AI_REASON };
    setTimeout(function () {
      errorListeners.slice().forEach(function (fn) { try { fn(err); } catch (e) { console.error(e); } });
    }, 0);
    return {
      run: function () { return Promise.reject(err); },
      onError: function (fn) { if (typeof fn === 'function') errorListeners.push(fn); },
      offError: function (fn) { errorListeners = typeof fn === 'function' ? errorListeners.filter(function (f) { return f !== fn; }) : []; },
      onLoad: function () {},
      offLoad: function () {},
      destroy: function () { errorListeners = []; }
    };
  });
  define('getInferenceEnvInfo', function (o) { return asyncFail(o, 'getInferenceEnvInfo', AI_REASON); });
  define('createVKSession', function () {
    var session = {
      state: 0,
      start: function (cb) { if (typeof cb === 'function') setTimeout(function () { cb(2003); }, 0); },
      stop: function () {},
      destroy: function () {},
      on: function () {},
      off: function () {},
      cancelAnimationFrame: function (id) { clearTimeout(id); },
      requestAnimationFrame: function (cb) { return setTimeout(function () { if (typeof cb === 'function') cb(Date.now()); }, 16); },
      getVKFrame: function () { return null; },
      hitTest: function () { return []; },
      detectBody: function () {},
      detectHand: function () {},
      detectFace: function () {},
      update3DMode: function () {}
    };
    return session;
  });

  if (typeof __installHostCapabilities === 'function') __installHostCapabilities(['openSystemBluetoothSetting', 'openAppAuthorizeSetting']);
})();
