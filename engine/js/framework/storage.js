// The wx data cache over the bridge's storage table. Values are kept as their JSON text; the
// table is written through to the program's storage file natively.
var __storage = {};
var __STORAGE_ITEM_MAX = 1048576;
var __STORAGE_TOTAL_MAX = 10485760;
var __STORAGE_DATE = '\u0000wxDate';
var __backgroundFetchToken = '';

function __utf8len(text) {
  var n = 0;
  for (var i = 0; i < text.length; i++) {
    var c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff) { n += 4; i++; }
    else n += 3;
  }
  return n;
}

function __storageHas(key) { return Object.prototype.hasOwnProperty.call(__storage, key); }

function __storageRaw(key) {
  key = String(key);
  if (__storageHas(key)) return __storage[key];
  var text = typeof __native_storage_get === 'function' ? __native_storage_get(key) : '';
  if (text === undefined || text === null || text === 'undefined') text = '';
  if (text !== '') __storage[key] = text;
  return text;
}

function __storageSet(key, data) {
  key = String(key);
  var value = data instanceof Date ? (function () { var o = {}; o[__STORAGE_DATE] = data.getTime(); return o; })() : data;
  var text;
  try { text = value === undefined ? '' : JSON.stringify(value); } catch (e) { throw e; }
  if (text === undefined) text = '';
  var size = __utf8len(key) + __utf8len(text);
  if (size > __STORAGE_ITEM_MAX) throw new Error('exceed storage item max length 1MB');
  if (typeof __native_storage_size === 'function') {
    var total = Number(__native_storage_size()) || 0;
    var old = __storageRaw(key);
    if (old !== '') total -= __utf8len(key) + __utf8len(old);
    if (total + size > __STORAGE_TOTAL_MAX) throw new Error('exceed storage max size 10MB');
  }
  __storage[key] = text;
  if (typeof __native_storage_set === 'function') __native_storage_set(key, text);
}

function __storageGet(key) {
  var text = __storageRaw(key);
  if (text === '') return '';
  var v;
  try { v = JSON.parse(text); } catch (e) { return text; }
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    var keys = Object.keys(v);
    if (keys.length === 1 && keys[0] === __STORAGE_DATE) return new Date(v[__STORAGE_DATE]);
  }
  return v;
}

function __storageTypeName(v) {
  if (v === undefined) return 'Undefined';
  if (v === null) return 'Null';
  var t = Object.prototype.toString.call(v).slice(8, -1);
  return t;
}

function __storageKeyError(key) {
  if (typeof key === 'string' && key !== '') return null;
  return 'parameter error: parameter.key should be String instead of ' + __storageTypeName(key) + ';';
}

function __hasCallbacks(o) {
  return !!o && (typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function');
}

// Runs `op` now and hands its outcome over on the next timer turn: a promise without
// callbacks, else success or fail, then complete.
function __storageCb(options, name, op) {
  options = options || {};
  var ok = true, res;
  try {
    res = op() || {};
    res.errMsg = name + ':ok';
  } catch (e) {
    ok = false;
    res = { errMsg: name + ':fail ' + (e && e.message !== undefined ? e.message : String(e)) };
  }
  if (!__hasCallbacks(options)) {
    return new Promise(function (resolve, reject) {
      setTimeout(function () { (ok ? resolve : reject)(res); }, 0);
    });
  }
  setTimeout(function () {
    try {
      if (ok && typeof options.success === 'function') options.success(res);
      if (!ok && typeof options.fail === 'function') options.fail(res);
    } finally {
      if (typeof options.complete === 'function') options.complete(res);
    }
  }, 0);
}

function __storageKeyCheck(key) {
  var err = __storageKeyError(key);
  if (err) throw new Error(err);
}

wx.setStorageSync = function (key, data) {
  try { __storageSet(key, data); } catch (e) { throw new Error('setStorageSync:fail ' + e.message); }
};
wx.getStorageSync = function (key) { return __storageGet(key); };
wx.removeStorageSync = function (key) {
  key = String(key);
  delete __storage[key];
  if (typeof __native_storage_remove === 'function') __native_storage_remove(key);
};
wx.clearStorageSync = function () {
  __storage = {};
  if (typeof __native_storage_clear === 'function') __native_storage_clear();
};
wx.getStorageInfoSync = function () {
  var keys;
  try {
    keys = JSON.parse(__native_storage_keys());
    if (!Array.isArray(keys)) throw new Error('keys');
  } catch (e) {
    keys = Object.keys(__storage);
  }
  var bytes = typeof __native_storage_size === 'function' ? Number(__native_storage_size()) || 0 : 0;
  return { keys: keys, currentSize: Math.ceil(bytes / 1024), limitSize: 10240 };
};

wx.setStorage = function (o) {
  o = o || {};
  return __storageCb(o, 'setStorage', function () { __storageKeyCheck(o.key); __storageSet(o.key, o.data); });
};
wx.getStorage = function (o) {
  o = o || {};
  return __storageCb(o, 'getStorage', function () {
    __storageKeyCheck(o.key);
    if (__storageRaw(o.key) === '') throw new Error('data not found');
    return { data: __storageGet(o.key) };
  });
};
wx.removeStorage = function (o) {
  o = o || {};
  return __storageCb(o, 'removeStorage', function () { __storageKeyCheck(o.key); wx.removeStorageSync(o.key); });
};
wx.clearStorage = function (o) {
  return __storageCb(o, 'clearStorage', function () { wx.clearStorageSync(); });
};
wx.getStorageInfo = function (o) {
  return __storageCb(o, 'getStorageInfo', function () { return wx.getStorageInfoSync(); });
};

wx.batchSetStorageSync = function (list) {
  if (!Array.isArray(list)) return;
  for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (e && typeof e.key === 'string') wx.setStorageSync(e.key, e.value);
  }
};
wx.batchGetStorageSync = function (keys) {
  var out = [];
  if (!Array.isArray(keys)) return out;
  for (var i = 0; i < keys.length; i++) out.push(wx.getStorageSync(keys[i]));
  return out;
};
wx.batchSetStorage = function (o) {
  o = o || {};
  return __storageCb(o, 'batchSetStorage', function () { wx.batchSetStorageSync(o.kvList || []); });
};
wx.batchGetStorage = function (o) {
  o = o || {};
  return __storageCb(o, 'batchGetStorage', function () { return { dataList: wx.batchGetStorageSync(o.keyList || []) }; });
};

wx.createBufferURL = function (buffer) {
  if (typeof __native_temp_write !== 'function') return '';
  var bytes = buffer instanceof ArrayBuffer ? new Uint8Array(buffer)
    : ArrayBuffer.isView(buffer) ? new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength) : new Uint8Array(0);
  var b64 = typeof __native_b64_encode === 'function' ? __native_b64_encode(bytes) : '';
  return __native_temp_write(b64);
};
wx.revokeBufferURL = function (url) {
  if (typeof __native_temp_remove === 'function') __native_temp_remove(String(url));
};

wx.setBackgroundFetchToken = function (o) {
  o = o || {};
  __backgroundFetchToken = o.token === undefined || o.token === null ? '' : String(o.token);
  return __storageCb(o, 'setBackgroundFetchToken', function () {});
};
wx.getBackgroundFetchToken = function (o) {
  return __storageCb(o, 'getBackgroundFetchToken', function () { return { token: __backgroundFetchToken }; });
};
wx.getBackgroundFetchData = function (o) {
  return __storageCb(o, 'getBackgroundFetchData', function () {
    var info = typeof __hostSystemInfo === 'object' && __hostSystemInfo ? __hostSystemInfo : null;
    var d = info && info.backgroundFetchData;
    if (!d) throw new Error('no background fetch data');
    return {
      fetchedData: d.fetchedData,
      timeStamp: d.timeStamp === undefined ? Date.now() : d.timeStamp,
      path: d.path,
      query: d.query,
      scene: d.scene === undefined ? 1001 : d.scene
    };
  });
};

wx.createCacheManager = function (options) {
  options = options || {};
  var rules = [];
  var listeners = { request: [], error: [] };
  var mgr = {
    mode: options.mode || 'weakNetwork',
    state: 0,
    addRule: function (rule) { rules.push(rule); return String(rules.length); },
    addRules: function (list) { var ids = []; (list || []).forEach(function (r) { ids.push(mgr.addRule(r)); }); return ids; },
    deleteRule: function () {},
    deleteRules: function () {},
    clearRules: function () { rules = []; },
    addCache: function () {},
    deleteCache: function () {},
    deleteCaches: function () {},
    clearCaches: function () {},
    match: function () { return Promise.resolve(null); },
    start: function () { mgr.state = 1; },
    stop: function () { mgr.state = 0; },
    on: function (name, fn) { if (listeners[name] && typeof fn === 'function') listeners[name].push(fn); },
    off: function (name, fn) {
      if (!listeners[name]) return;
      listeners[name] = fn ? listeners[name].filter(function (f) { return f !== fn; }) : [];
    }
  };
  return mgr;
};
