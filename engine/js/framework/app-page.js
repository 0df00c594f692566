// The application and page model: App, getApp, Page, getCurrentPages, the page stack, setData
// and the data-path helpers shared with components. The engine reaches it only through the
// double-underscore globals below.
var __app = null;
var __pageStack = [];
var __currentPage = null;
var __pendingRoute = '';
var __pendingPageCreated = false;
// The page the script of the page being opened registered (see __openingPageCurrent).
var __openingPage = null;
var __logicPopped = 0;
var __tabPages = {};
var __setDataSeq = 0;
// Moves on with every setData on a page (not a component instance).
var __pageSetSeq = 0;
// A page's value of __pageSetSeq after its own last setData.
var __pageLastSet = new WeakMap();

function __print(text) {
  if (typeof __native_print === 'function') __native_print(text);
}

function __errText(e) {
  return e && e.message !== undefined ? String(e.message) : String(e);
}

// The method taken once: the framework's most called helper then reads no globals, and a
// program that replaces Object.prototype.hasOwnProperty does not change how it answers.
var __hasOwnProperty = Object.prototype.hasOwnProperty;
function __hasOwn(o, k) { return __hasOwnProperty.call(o, k); }

// Whether wx has an API, asked without tripping the missing-API report: optional services
// (routing, selector queries, toasts) are used only when their modules are present.
function __wxHas(name) { return name in wx && typeof wx[name] === 'function'; }

// "a.b[2].c" -> ["a", "b", 2, "c"]
function __parseDataPath(path) {
  var tokens = [];
  var name = '';
  path = String(path);
  for (var i = 0; i < path.length; i++) {
    var c = path.charAt(i);
    if (c === '.' || c === '[') {
      if (name !== '') tokens.push(name);
      name = '';
    } else if (c === ']') {
      tokens.push(parseInt(name, 10));
      name = '';
    } else {
      name += c;
    }
  }
  if (name !== '') tokens.push(name);
  return tokens;
}

// Writes an own member, never through the prototype chain: "__proto__" becomes a plain own
// field of the data instead of replacing its prototype. Any other name is an ordinary
// assignment, which makes an own member ("constructor" included, as the inherited one is a
// plain writable field) and keeps objects on their fast shapes.
function __putOwn(target, key, value) {
  if (key !== '__proto__') {
    target[key] = value;
    return;
  }
  Object.defineProperty(target, key, { value: value, writable: true, enumerable: true, configurable: true });
}

function __setByPath(obj, path, value) {
  var tokens = __parseDataPath(path);
  if (!tokens.length || obj === null || typeof obj !== 'object') return;
  var cur = obj;
  for (var i = 0; i < tokens.length - 1; i++) {
    var key = tokens[i];
    var next = __hasOwn(cur, key) ? cur[key] : undefined;
    if (next === null || next === undefined || typeof next !== 'object') {
      next = typeof tokens[i + 1] === 'number' ? [] : {};
      __putOwn(cur, key, next);
    }
    cur = next;
  }
  __putOwn(cur, tokens[tokens.length - 1], value);
}

function __dataRoot(key) {
  var m = /[.\[]/.exec(key);
  return m ? key.slice(0, m.index) : key;
}

function __applySetData(instance, newData, callback) {
  if (newData && typeof newData === 'object') {
    __setDataSeq += 1;
    if (!instance.__isComponent) {
      __pageSetSeq += 1;
      __pageLastSet.set(instance, __pageSetSeq);
    }
    if (!instance.data || typeof instance.data !== 'object') instance.data = {};
    if (!instance.__setKeys) instance.__setKeys = {};
    if (!instance.__chgKeys) instance.__chgKeys = {};
    var tree = instance.__isComponent ? instance.__tree : null;
    if (tree) __markRenderDirty(tree, instance.__key);
    var keys = Object.keys(newData);
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i];
      var value = newData[key];
      var root = __dataRoot(key);
      instance.__setKeys[root] = __setDataSeq;
      var isPath = root !== key;
      if (isPath || (value !== null && typeof value === 'object') || value === null || value !== instance.data[key])
        instance.__chgKeys[root] = __setDataSeq;
      if (isPath) __setByPath(instance.data, key, value);
      else __putOwn(instance.data, key, value);
    }
  }
  if (typeof __native_page_update === 'function') __native_page_update();
  if (typeof callback === 'function') {
    setTimeout(function () {
      try { callback.call(instance); } catch (e) { __print('[setData.cb] ' + __errText(e)); }
    }, 0);
  }
}

function __instanceByOwnerKey(ownerKey) {
  if (!ownerKey) return __currentPage;
  if (typeof __compStateOf === 'function') {
    var st = __compStateOf(__currentPage);
    if (st && __hasOwn(st.map, ownerKey)) return st.map[ownerKey];
  }
  if (typeof __componentInstances === 'object' && __componentInstances.has(String(ownerKey))) return __componentInstances.get(String(ownerKey));
  return null;
}

function __seqQuery(map, ownerKey, keys, seq) {
  var inst = __instanceByOwnerKey(ownerKey);
  var book = inst && inst[map];
  if (!book) return 0;
  keys = Array.isArray(keys) ? keys : [keys];
  for (var i = 0; i < keys.length; i++) {
    var at = book[__dataRoot(String(keys[i]))];
    if (at !== undefined && at > seq) return 1;
  }
  return 0;
}

function __setSince(ownerKey, keys, seq) { return __seqQuery('__setKeys', ownerKey, keys, seq); }
function __changedSince(ownerKey, keys, seq) { return __seqQuery('__chgKeys', ownerKey, keys, seq); }

function App(config) {
  config = config || {};
  __app = config;
  if (!config.globalData || typeof config.globalData !== 'object') config.globalData = config.globalData || {};
  if (typeof config.onLaunch === 'function') {
    var launch = __wxHas('getLaunchOptionsSync') ? wx.getLaunchOptionsSync() : {};
    try { config.onLaunch(launch); } catch (e) { __print('[App.onLaunch] ' + __errText(e)); }
  }
  return config;
}

function getApp() { return __app; }

function __makePage(config) {
  config = config || {};
  var page = {};
  page.data = config.data && typeof config.data === 'object' ? config.data : {};
  page.__isPage = true;
  page.route = __pendingRoute || '';
  page.setData = function (data, cb) { __applySetData(page, data, cb); };
  page.selectComponent = function (sel) {
    return typeof __selectComponents === 'function' ? __selectComponents(__compStateOf(page), '', sel, false) : null;
  };
  page.selectAllComponents = function (sel) {
    return typeof __selectComponents === 'function' ? __selectComponents(__compStateOf(page), '', sel, true) : [];
  };
  page.createSelectorQuery = function () {
    return __wxHas('createSelectorQuery') ? wx.createSelectorQuery().in(page) : null;
  };
  page.createIntersectionObserver = function (options) {
    return __wxHas('createIntersectionObserver') ? wx.createIntersectionObserver(page, options) : null;
  };
  var keys = Object.keys(config);
  for (var i = 0; i < keys.length; i++) {
    var k = keys[i];
    if (k === 'data') continue;
    var v = config[k];
    page[k] = typeof v === 'function' ? v.bind(page) : v;
  }
  if (typeof __decoratePage === 'function') __decoratePage(page);
  return page;
}

function Page(config) {
  var page = __makePage(config);
  __pageStack.push(page);
  __currentPage = page;
  __pendingPageCreated = true;
  __openingPage = page;
  return page;
}

function getCurrentPages() { return __pageStack.slice(); }

function __top() { return __pageStack.length ? __pageStack[__pageStack.length - 1] : null; }

function __setPendingRoute(route) {
  __pendingRoute = route === undefined || route === null ? '' : String(route);
  __pendingPageCreated = false;
  __openingPage = null;
}

// Called once the script of the page being opened has run. A page whose script registers no
// page (a page with only a template, or no script at all) still gets an empty one: the script's
// stack lists every page the engine shows, and the first hooks never reach the covered page.
function __ensureOpeningPage() {
  if (!__pendingPageCreated) Page({});
  return true;
}

// The script of the page being opened threw: a page it registered before it threw leaves the
// stack again, and the page below is current as it was.
function __abandonOpeningPage() {
  if (__pendingPageCreated && __openingPage) {
    var i = __pageStack.lastIndexOf(__openingPage);
    if (i >= 0) __pageStack.splice(i, 1);
  }
  __pendingPageCreated = false;
  __openingPage = null;
  __currentPage = __top();
  return true;
}

// 1 while the page being opened is still the current page, else 0: a navigateBack inside its
// onLoad has already removed it, and its later first hooks must not go to the page below.
function __openingPageCurrent() {
  return __openingPage !== null && __currentPage === __openingPage ? 1 : 0;
}

function __getPageInstance() { return __currentPage; }

function __getPageData() {
  if (!__currentPage) return '{}';
  try { return JSON.stringify(__currentPage.data || {}); } catch (e) { return '{}'; }
}

// Unloads a page the logic side removed itself; its components go with it (inner first), as
// they do when the host unloads a page, so none of them outlives its page.
function __callUnload(page) {
  if (!page) return;
  var saved = __currentPage;
  __currentPage = page;
  if (typeof page.onUnload === 'function') {
    try { page.onUnload(); } catch (e) { __print('[Page.onUnload] ' + __errText(e)); }
  }
  if (typeof __detachAllComponents === 'function') __detachAllComponents();
  __currentPage = saved;
}

function __popPage(delta, byApi) {
  delta = delta === undefined || delta === null ? 1 : Number(delta);
  if (!(delta >= 1)) delta = 1;
  while (delta-- > 0 && __pageStack.length > 1) {
    var page = __pageStack.pop();
    if (byApi) {
      __logicPopped += 1;
      __callUnload(page);
    }
  }
  __currentPage = __top();
  return __currentPage;
}

// Whether the program takes over a back step the host started (a back interceptor, an alert
// before unload): 1 or 0. The engine calls it on every back rather than compiling the same
// check each time.
function __backIntercepted() {
  return typeof __interceptBack === 'function' && __interceptBack() ? 1 : 0;
}

function __takeLogicPopped() {
  var n = __logicPopped;
  __logicPopped = 0;
  return n;
}

// A back step the host started: the top page gets onUnload and leaves the stack, never the
// last page. The engine calls it rather than compiling the same lines on every back step.
function __popLogicPage() {
  if (__pageStack.length > 1) {
    if (__currentPage && __currentPage.onUnload) __currentPage.onUnload();
    __popPage(1);
  }
}

function __dropTopPage() {
  __pageStack.pop();
  __currentPage = __top();
  return __currentPage;
}

function __resetPageStack() {
  __pageStack = [];
  __currentPage = null;
  __logicPopped = 0;
  return true;
}

function __isTabRoute(route, tabRoutes) {
  if (!Array.isArray(tabRoutes)) return false;
  for (var i = 0; i < tabRoutes.length; i++)
    if (String(tabRoutes[i]).replace(/^\//, '') === String(route).replace(/^\//, '')) return true;
  return false;
}

function __switchTabTo(route, tabRoutes) {
  route = String(route === undefined ? '' : route).replace(/^\//, '');
  for (var i = __pageStack.length - 1; i >= 0; i--) {
    var page = __pageStack[i];
    __currentPage = page;
    if (__isTabRoute(page.route, tabRoutes)) {
      __tabPages[page.route] = page;
      if (i === __pageStack.length - 1) __dispatchPage('onHide');
    } else {
      __dispatchPage('onUnload');
    }
  }
  __pageStack = [];
  __logicPopped = 0;
  if (__hasOwn(__tabPages, route)) {
    var kept = __tabPages[route];
    delete __tabPages[route];
    __pageStack.push(kept);
    __currentPage = kept;
    // The host mounts the kept page's components again after this: they hear `show` once
    // that mount has settled (the page's own onShow notes it), not the instances it replaces.
    if (typeof kept.onShow === 'function') {
      try { kept.onShow(); } catch (e) { __print('[Page.onShow] ' + __errText(e)); }
    }
    return true;
  }
  __currentPage = null;
  return false;
}

function __dropTab(route) {
  route = String(route === undefined ? '' : route).replace(/^\//, '');
  if (__hasOwn(__tabPages, route)) {
    var saved = __currentPage;
    var page = __tabPages[route];
    delete __tabPages[route];
    __currentPage = page;
    __dispatchPage('onUnload');
    __currentPage = saved;
  }
  __pageStack = [];
  __currentPage = null;
}

function __reLaunchAll() {
  for (var i = __pageStack.length - 1; i >= 0; i--) {
    __currentPage = __pageStack[i];
    __dispatchPage('onUnload');
  }
  var kept = Object.keys(__tabPages);
  for (var j = 0; j < kept.length; j++) {
    __currentPage = __tabPages[kept[j]];
    __dispatchPage('onUnload');
  }
  __tabPages = {};
  __pageStack = [];
  __currentPage = null;
  __logicPopped = 0;
  return true;
}

function __framesetFocus(below) {
  below = Number(below) || 0;
  var i = __pageStack.length - 1 - below;
  if (below < 0 || i < 0) return false;
  __currentPage = __pageStack[i];
  return true;
}

function __framesetDropTop() {
  if (__pageStack.length < 2) return false;
  var page = __pageStack.pop();
  __callUnload(page);
  __currentPage = __top();
  return true;
}

if (!__wxHas('createPage')) wx.createPage = function (config) { return Page(config || {}); };
if (!__wxHas('createComponent')) wx.createComponent = function (config) { return Component(config || {}); };
if (!__wxHas('createApp')) wx.createApp = function (config) { return App(config || {}); };
