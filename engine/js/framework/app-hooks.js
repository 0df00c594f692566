// App-level listeners registered through wx: errors, rejections, missing pages, theme changes
// and the app's show and hide.
var __appHooks = { onError: [], onUnhandledRejection: [], onPageNotFound: [], onThemeChange: [], onAppShow: [], onAppHide: [] };

(function () {
  var names = ['Error', 'UnhandledRejection', 'PageNotFound', 'ThemeChange', 'AppShow', 'AppHide'];
  names.forEach(function (n) {
    var key = 'on' + n;
    wx['on' + n] = function (fn) {
      if (typeof fn === 'function') __appHooks[key].push(fn);
    };
    wx['off' + n] = function (fn) {
      if (fn === undefined) { __appHooks[key] = []; return; }
      var i = __appHooks[key].indexOf(fn);
      if (i >= 0) __appHooks[key].splice(i, 1);
    };
  });
})();
