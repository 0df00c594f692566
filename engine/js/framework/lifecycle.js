// Lifecycle dispatch for the app and the current page, and the event entries the engine uses
// for handlers bound in templates.
function __dispatchApp(name, arg) {
  name = String(name);
  var key = name === 'onShow' ? 'onAppShow' : name === 'onHide' ? 'onAppHide' : name;
  if (name === 'onShow' && arg === undefined && __wxHas('getEnterOptionsSync')) {
    try { arg = wx.getEnterOptionsSync(); } catch (e) {}
  }
  var list = __hasOwn(__appHooks, key) ? __appHooks[key].slice() : [];
  for (var i = 0; i < list.length; i++) {
    try { list[i](arg); } catch (e) { __print('[wx.' + name + '] ' + __errText(e)); }
  }
  if (__app && typeof __app[name] === 'function') {
    try { return __app[name](arg); } catch (e) { __print('[App.' + name + '] ' + __errText(e)); }
  }
  return undefined;
}

// Above 0 while __dispatchPage runs a page's hook, which then reaches the page's components
// itself.
var __pageHookDispatching = 0;

function __dispatchPage(name, arg) {
  name = String(name);
  var page = __currentPage;
  var result;
  if (page && typeof page[name] === 'function') {
    __pageHookDispatching++;
    try { result = page[name](arg); } catch (e) { __print('[Page.' + name + '] ' + __errText(e)); }
    __pageHookDispatching--;
  }
  var lifetime = name === 'onShow' ? 'show' : name === 'onHide' ? 'hide' : name === 'onResize' ? 'resize' : '';
  if (lifetime && typeof __dispatchAllComponentsPageLifetime === 'function')
    __dispatchAllComponentsPageLifetime(lifetime, arg);
  if (name === 'onUnload' && typeof __detachAllComponents === 'function') __detachAllComponents();
  return result;
}

function __listIn(text) {
  var out = {};
  if (typeof text !== 'string' || text === '') return out;
  text.split(',').forEach(function (k) { out[k] = true; });
  return out;
}

// What __listIn answers for no list, shared: it is only read, and most datasets name no
// list, so each instance is spared two empty objects.
var __noList = {};

var __numberText = /^-?\d+(\.\d+)?$/;

function __coerceDataset(raw) {
  var out = {};
  if (!raw || typeof raw !== 'object') return out;
  var strText = raw.__str;
  var jsonText = raw.__json;
  var str = typeof strText === 'string' && strText !== '' ? __listIn(strText) : __noList;
  var json = typeof jsonText === 'string' && jsonText !== '' ? __listIn(jsonText) : __noList;
  var keys = Object.keys(raw);
  for (var i = 0; i < keys.length; i++) {
    var k = keys[i];
    if (k === '__str' || k === '__json') continue;
    var v = raw[k];
    var r = v;
    if (typeof v === 'string' && json[k]) {
      try { r = JSON.parse(v); } catch (e) { r = v; }
    } else if (typeof v !== 'string' || str[k]) {
      r = v;
    } else if ((v.charAt(0) === '{' && v.charAt(v.length - 1) === '}') || (v.charAt(0) === '[' && v.charAt(v.length - 1) === ']')) {
      try { r = JSON.parse(v.replace(/'/g, '"')); } catch (e) { r = v; }
    } else if (__numberText.test(v) && String(Number(v)) === v) {
      r = Number(v);
    } else if (v === 'true' || v === 'false') {
      r = v === 'true';
    }
    if (k !== '__proto__') out[k] = r;
    else __putOwn(out, k, r);
  }
  return out;
}

function __hasHandler(name) {
  if (__currentPage && typeof __currentPage[name] === 'function') return true;
  if (typeof __compStateOf === 'function') {
    var st = __compStateOf(__currentPage);
    for (var i = 0; i < st.order.length; i++) {
      var inst = st.map[st.order[i]];
      if (inst && typeof inst[name] === 'function') return true;
    }
  }
  return false;
}

function __callPageMethod(name, eventData) {
  name = String(name);
  if (!__hasHandler(name)) return false;
  var data = eventData;
  if (typeof data === 'string') {
    try { data = JSON.parse(data); } catch (e) { data = {}; }
  }
  if (!data || typeof data !== 'object') data = {};
  var dataset = __coerceDataset(data.dataset !== undefined ? data.dataset : data);
  var target = { id: '', offsetLeft: 0, offsetTop: 0, dataset: dataset };
  var event = { type: 'tap', timeStamp: Date.now(), target: target, currentTarget: target, detail: dataset, touches: [], changedTouches: [] };
  try {
    __dispatchHandler(name, event, '');
  } catch (e) {
    __print('[Error] ' + name + ': ' + __errText(e));
  }
  return true;
}

function __dispatchEvent(handler, event, ownerKey) {
  if (!handler) return false;
  handler = String(handler);
  if (typeof event === 'string') {
    try { event = JSON.parse(event); } catch (e) { event = {}; }
  }
  if (!event || typeof event !== 'object') event = {};
  if (event.target && typeof event.target === 'object') event.target.dataset = __coerceDataset(event.target.dataset);
  if (event.currentTarget && typeof event.currentTarget === 'object')
    event.currentTarget.dataset = __coerceDataset(event.currentTarget.dataset);
  if (event.timeStamp === undefined) event.timeStamp = Date.now();
  if (event.detail === undefined || event.detail === null) event.detail = {};
  if (!Array.isArray(event.touches)) event.touches = [];
  if (!Array.isArray(event.changedTouches)) event.changedTouches = [];
  try {
    return __dispatchHandler(handler, event, ownerKey === undefined || ownerKey === null ? '' : String(ownerKey));
  } catch (e) {
    __print('[Error] ' + handler + ': ' + __errText(e));
    return false;
  }
}
