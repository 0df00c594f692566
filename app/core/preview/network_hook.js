// Records the program's wx.request, wx.downloadFile and wx.uploadFile calls in the global
// list __tbNet for the IDE's network tab. Evaluated in the logic layer; its value is the
// hook's state: "ok", "no-wx" or "frozen".
(function () {
  var g = typeof globalThis !== 'undefined' ? globalThis : this;
  if (g.__tbNet) return 'ok';
  if (typeof g.wx === 'undefined' || g.wx === null) return 'no-wx';
  var list = [];
  var seq = 0;
  var MAX = 300;
  function text(value, limit) {
    var out;
    if (value === undefined || value === null) return '';
    if (typeof value === 'string') {
      out = value;
    } else if (value instanceof ArrayBuffer) {
      out = '(ArrayBuffer ' + value.byteLength + ' 字节)';
    } else {
      try {
        out = JSON.stringify(value);
        if (typeof out !== 'string') out = String(value);
      } catch (e) {
        try { out = String(value); } catch (e2) { out = ''; }
      }
    }
    return out.length > limit ? out.slice(0, limit) : out;
  }
  function now() { return Date.now(); }
  function wrap(api) {
    var original = g.wx[api];
    if (typeof original !== 'function' || original.__tb) return false;
    var wrapper = function (options) {
      var o = options || {};
      var entry = {
        id: ++seq,
        api: api,
        method: String(o.method || (api === 'uploadFile' ? 'POST' : 'GET')).toUpperCase(),
        url: o.url === undefined || o.url === null ? '' : String(o.url),
        header: o.header || {},
        data: text(api === 'uploadFile' ? o.formData : o.data, 20000),
        t: now(),
        status: '',
        done: false
      };
      list.push(entry);
      if (list.length > MAX) list.splice(0, list.length - MAX);
      var copy = {};
      for (var k in o) copy[k] = o[k];
      copy.success = function (res) {
        var r = res || {};
        entry.status = String(r.statusCode === undefined || r.statusCode === null ? 200 : r.statusCode);
        entry.ms = now() - entry.t;
        entry.resHeader = r.header || {};
        entry.body = api === 'downloadFile' ? text(r.tempFilePath || r.filePath, 2000) : text(r.data, 200000);
        entry.done = true;
        entry.sent = false;
        if (typeof o.success === 'function') return o.success.apply(this, arguments);
      };
      copy.fail = function (err) {
        entry.status = 'fail';
        entry.err = text(err && err.errMsg, 500);
        entry.ms = now() - entry.t;
        entry.done = true;
        entry.sent = false;
        if (typeof o.fail === 'function') return o.fail.apply(this, arguments);
      };
      return original.call(this, copy);
    };
    wrapper.__tb = true;
    try {
      g.wx[api] = wrapper;
    } catch (e) {
      return false;
    }
    return g.wx[api] === wrapper;
  }
  var wrapped = 0;
  ['request', 'downloadFile', 'uploadFile'].forEach(function (api) {
    if (wrap(api)) wrapped++;
  });
  g.__tbNet = list;
  return wrapped > 0 ? 'ok' : 'frozen';
})()
