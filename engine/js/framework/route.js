// The routing calls as requests for the engine: each writes __pendingNavigation, which the
// engine reads and clears once per tick; only the last request before the tick counts.
var __pendingNavigation = null;

function __resolveRoute(url) {
  url = url === null || url === undefined ? '' : String(url);
  if (url === '' || url.charAt(0) === '/') return url;
  var base = __currentPage ? (__currentPage.route || __currentPage.__route__ || '') : '';
  var q = url.indexOf('?');
  var query = q < 0 ? '' : url.slice(q);
  var path = q < 0 ? url : url.slice(0, q);
  var segs = String(base).split('/');
  segs.pop();
  segs = segs.filter(function (s) { return s !== ''; });
  path.split('/').forEach(function (s) {
    if (s === '..') segs.pop();
    else if (s !== '.' && s !== '') segs.push(s);
  });
  return '/' + segs.join('/') + query;
}

(function () {
  function request(name) {
    return function (options) {
      var o = options || {};
      __pendingNavigation = { type: name, url: __resolveRoute(o.url) };
      __print('[Navigate] ' + name + ': ' + o.url);
      if (typeof o.success === 'function') o.success();
    };
  }
  wx.navigateTo = request('navigateTo');
  wx.redirectTo = request('redirectTo');
  wx.switchTab = request('switchTab');
  wx.reLaunch = request('reLaunch');
  wx.navigateBack = function (options) {
    var o = options || {};
    var delta = o.delta || 1;
    __pendingNavigation = { type: 'navigateBack', delta: delta };
    __popPage(delta, true);
    __print('[Navigate] navigateBack');
    if (typeof o.success === 'function') o.success();
  };
})();

// A tapped navigator element: routing inside the program, or to another mini program.
function __navigatorTap(openType, url, delta, mpJson, binds) {
  if (!mpJson) {
    if (openType === 'redirect') wx.redirectTo({ url: url });
    else if (openType === 'switchTab') wx.switchTab({ url: url });
    else if (openType === 'reLaunch') wx.reLaunch({ url: url });
    else if (openType === 'navigateBack') wx.navigateBack({ delta: delta || 1 });
    else if (openType === 'exit') return;
    else wx.navigateTo({ url: url });
    return;
  }
  var mp;
  try { mp = JSON.parse(mpJson); } catch (e) { mp = {}; }
  if (!mp || typeof mp !== 'object') mp = {};
  var extra;
  if (mp['extra-data'] !== undefined) {
    try { extra = JSON.parse(mp['extra-data']); } catch (e) { extra = mp['extra-data']; }
  }
  function dispatch(type) {
    return function (res) {
      (binds || []).forEach(function (b) {
        if (!b || b.type !== type) return;
        var target = { id: b.id || '', dataset: b.dataset || {}, offsetLeft: 0, offsetTop: 0 };
        __dispatchEvent(b.handler, { type: type, target: target, currentTarget: target, detail: res || {} }, b.owner);
      });
    };
  }
  var callbacks = { success: dispatch('success'), fail: dispatch('fail'), complete: dispatch('complete') };
  if (openType === 'exit') {
    if (typeof __navigatorExit === 'function') __navigatorExit();
    return;
  }
  if (openType === 'navigateBack') {
    if (__wxHas('navigateBackMiniProgram'))
      wx.navigateBackMiniProgram({ extraData: extra, success: callbacks.success, fail: callbacks.fail, complete: callbacks.complete });
    return;
  }
  if (__wxHas('navigateToMiniProgram'))
    wx.navigateToMiniProgram({ appId: mp['app-id'], path: mp.path, extraData: extra, envVersion: mp.version || 'release',
      shortLink: mp['short-link'], success: callbacks.success, fail: callbacks.fail, complete: callbacks.complete });
}
