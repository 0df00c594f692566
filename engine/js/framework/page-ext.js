// Members every page and component instance gets: ids, routers that resolve relative urls,
// the tab bar, the opener's event channel, and the route events around a page's load, show
// and unload.
var __pageIdSeq = 0;
var __pagesLoaded = 0;

function __resolveUrl(route, url) {
  url = String(url === undefined ? '' : url);
  if (url.charAt(0) === '/') return url;
  var q = url.indexOf('?');
  var pathPart = q < 0 ? url : url.slice(0, q);
  var query = q < 0 ? '' : url.slice(q);
  var segs = String(route || '').split('/').filter(function (s) { return s !== ''; });
  segs.pop();
  pathPart.split('/').forEach(function (s) {
    if (s === '..') segs.pop();
    else if (s !== '.' && s !== '') segs.push(s);
  });
  return '/' + segs.join('/') + query;
}

function __routerFor(owner) {
  function route() {
    if (owner && owner.__isPage) return owner.route;
    return __currentPage ? __currentPage.route : '';
  }
  function go(api) {
    return function (options) {
      var o = {};
      if (options && typeof options === 'object') Object.keys(options).forEach(function (k) { o[k] = options[k]; });
      if (o.url !== undefined) o.url = __resolveUrl(route(), o.url);
      if (!__wxHas(api)) return undefined;
      return wx[api](o);
    };
  }
  return {
    navigateTo: go('navigateTo'),
    redirectTo: go('redirectTo'),
    switchTab: go('switchTab'),
    reLaunch: go('reLaunch'),
    navigateBack: function (options) { return __wxHas('navigateBack') ? wx.navigateBack(options) : undefined; }
  };
}

function __fireRouteEvent(name, record) {
  if (typeof __fireRoute === 'function') __fireRoute(name, record);
}

// Hooks an animation or media-query module fills in when it is loaded. Declared here so that
// asking for them while they are absent finds a global instead of missing: a miss on the
// global goes through its resolve hook, and this is asked for every component instance made.
var __attachAnimate;
var __attachMediaQuery;

function __attachInstanceExtras(inst) {
  // Only when the animation or media-query modules are present.
  if (typeof __attachAnimate !== 'function' && typeof __attachMediaQuery !== 'function') return;
  var own = {};
  ['animate', 'clearAnimation', 'applyAnimatedStyle', 'clearAnimatedStyle', 'createMediaQueryObserver'].forEach(function (n) {
    if (__hasOwn(inst, n)) own[n] = inst[n];
  });
  if (typeof __attachAnimate === 'function') __attachAnimate(inst);
  if (typeof __attachMediaQuery === 'function') __attachMediaQuery(inst);
  Object.keys(own).forEach(function (n) { inst[n] = own[n]; });
}

function __decoratePage(page) {
  var pageId = ++__pageIdSeq;
  page.__pageId = pageId;
  page.__route__ = page.route;
  page.options = {};
  page.getPageId = function () { return 'pageId:' + pageId; };
  var channel = typeof __routePending === 'object' && __routePending && __routePending.channel ? __routePending.channel : null;
  // The route under way when the page was made: the one that opens it.
  page.__arriving = typeof __routePending === 'object' ? __routePending : null;
  page.getOpenerEventChannel = function () {
    if (!channel) channel = typeof __makeEventChannel === 'function' ? __makeEventChannel({}) : { on: function () {}, once: function () {}, off: function () {}, emit: function () {} };
    return channel;
  };
  var router = __routerFor(page);
  page.router = router;
  page.pageRouter = router;
  page.getTabBar = function () { return __customTabBarInstance; };
  page.setUpdatePerformanceListener = function (options, fn) {
    page.__perfListener = typeof options === 'function' ? options : fn;
  };
  __attachInstanceExtras(page);

  var ownLoad = page.onLoad;
  var ownShow = page.onShow;
  var ownUnload = page.onUnload;
  page.onLoad = function (query) {
    query = query && typeof query === 'object' ? query : {};
    page.options = query;
    var first = __pagesLoaded++ === 0;
    var pending = typeof __routePending === 'object' ? __routePending : null;
    if (!pending && typeof __routeBegin === 'function') {
      pending = __routeBegin(first ? 'appLaunch' : 'navigateTo', '/' + page.route, {}, {});
      page.__arriving = pending;
    }
    var record = { path: page.route, query: query, openType: pending && pending.openType ? pending.openType : 'navigateTo' };
    __fireRouteEvent('BeforePageLoad', record);
    var r;
    if (typeof ownLoad === 'function') r = ownLoad.call(page, query);
    __fireRouteEvent('AfterPageLoad', record);
    return r;
  };
  page.onShow = function () {
    var r = typeof ownShow === 'function' ? ownShow.apply(page, arguments) : undefined;
    // The host shows an opened page, and one it goes back to, through this hook directly,
    // around mounting the page's components: they hear `show` once the mount has settled.
    if (!__pageHookDispatching && page === __currentPage && typeof __compStateOf === 'function')
      __compStateOf(page).showDue = true;
    if (page === __currentPage && typeof __routeCommit === 'function') __routeCommit(page);
    return r;
  };
  page.onUnload = function () {
    var record = { path: page.route, query: page.options };
    __fireRouteEvent('BeforePageUnload', record);
    var r = typeof ownUnload === 'function' ? ownUnload.apply(page, arguments) : undefined;
    __fireRouteEvent('AfterPageUnload', record);
    // The host unloads a page it pops or replaces through this hook directly: the page's
    // components leave with it (inner first), or they would outlive it, never hearing
    // `detached`. Detaching again later finds nothing left.
    if (page === __currentPage && typeof __detachAllComponents === 'function') __detachAllComponents();
    return r;
  };
}

// The members every component instance shares, on its prototype: one object for all of
// them instead of per-instance accessors.
var __componentInstanceProto = Object.create(Object.prototype, {
  getPageId: { value: function () { return 'pageId:' + (__currentPage ? __currentPage.__pageId : 0); }, writable: true, configurable: true },
  // Made on first use and kept.
  router: {
    get: function () { return this.__router || (this.__router = __routerFor(this)); },
    set: function (v) { this.__router = v; },
    configurable: true
  },
  // Made anew on every read.
  pageRouter: { get: function () { return __routerFor(this); }, configurable: true }
});

function __decorateComponent(inst) {
  __attachInstanceExtras(inst);
}

// A back navigation the host started: record it as a navigation to the page below, so that
// the returning page's onShow commits it like any other.
(function () {
  var pop = __popPage;
  __popPage = function (delta, byApi) {
    var pending = typeof __routePending === 'object' ? __routePending : null;
    if (!byApi && !pending && __pageStack.length >= 2 && typeof __routeBegin === 'function') {
      var below = __pageStack[__pageStack.length - 2];
      __routeBegin('navigateBack', '/' + below.route, { delta: delta === undefined ? 1 : delta }, {});
    }
    return pop(delta, byApi);
  };
})();
