// The program's HTTP calls: wx.request, wx.downloadFile and wx.uploadFile with their task
// objects. Each call is kept under a task id and handed to a native; the engine delivers the
// result on a later frame through __resolveRequest (and streamed events through __netEvent).
// Everything is callback based and never blocks.
var __requestSeq = 0;
var __requestTasks = {};

if (!wx.env) wx.env = { USER_DATA_PATH: 'wxfile://usr' };

function __defTimeout(options, key) {
  if (options.timeout) return options.timeout;
  if (typeof __networkTimeout !== 'undefined' && __networkTimeout && __networkTimeout[key])
    return __networkTimeout[key];
  return 0;
}

// Listener lists: `on` adds a function; `off` removes every occurrence of one, or empties the
// list when given none. A listener that throws is reported and the rest still run.
function __netListeners(task, kind) {
  return {
    on: function (cb) { if (typeof cb === 'function') task.listeners[kind].push(cb); },
    off: function (cb) {
      if (typeof cb !== 'function') { task.listeners[kind] = []; return; }
      task.listeners[kind] = task.listeners[kind].filter(function (f) { return f !== cb; });
    }
  };
}

function __netEmit(task, kind, value) {
  var list = task.listeners[kind].slice();
  for (var i = 0; i < list.length; i++) {
    try { list[i](value); } catch (e) { console.error(e); }
  }
}

function __formEncode(data) {
  var pairs = [];
  Object.keys(data).forEach(function (key) {
    var value = data[key];
    if (value === undefined) return;
    if (value !== null && typeof value === 'object') value = JSON.stringify(value);
    pairs.push(encodeURIComponent(key) + '=' + encodeURIComponent(value));
  });
  return pairs.join('&');
}

function __netTask(id, kind, extra) {
  var task = { id: id, kind: kind, aborted: false, listeners: { headers: [] } };
  task.abort = function () { task.aborted = true; };
  Object.keys(extra).forEach(function (k) { task[k] = extra[k]; });
  __requestTasks[id] = task;
  return task;
}

wx.request = function (options) {
  var o = options || {};
  var id = ++__requestSeq;
  var url = o.url || '';
  var method = String(o.method || 'GET').toUpperCase();
  var header = o.header || o.headers || {};
  var contentType = '';
  Object.keys(header).forEach(function (name) {
    if (name.toLowerCase() === 'content-type') contentType = String(header[name]).toLowerCase();
  });
  var body = '';
  var bytesBody = false;
  var data = o.data;
  if (data !== undefined && data !== null) {
    if (method === 'GET' || method === 'HEAD') {
      var query = typeof data === 'object' ? __formEncode(data) : String(data);
      if (query !== '') url += (url.indexOf('?') >= 0 ? '&' : '?') + query;
    } else if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
      // Bytes are sent as they are; they cross the bridge as base64, which the native undoes.
      body = __b64encode(data);
      bytesBody = true;
    } else if (typeof data === 'string') {
      body = data;
    } else if (contentType.indexOf('application/x-www-form-urlencoded') >= 0 && typeof data === 'object') {
      body = __formEncode(data);
    } else {
      try { body = JSON.stringify(data); } catch (e) { body = String(data); }
    }
  }
  var task = __netTask(id, 'request', {
    binary: o.responseType === 'arraybuffer',
    success: o.success, fail: o.fail, complete: o.complete,
    dataType: o.dataType === undefined ? 'json' : o.dataType
  });
  task.listeners.chunk = [];
  if (typeof __native_request === 'function') {
    var flags = (task.binary ? 1 : 0) + (o.enableChunked ? 2 : 0) + (bytesBody ? 4 : 0);
    __native_request(String(id), method, url, JSON.stringify(header), body,
      String(__defTimeout(o, 'request')), String(flags));
  } else {
    __resolveRequest(id, 0, '{}', '', 'request:fail 原生网络桥未注册');
  }
  var headers = __netListeners(task, 'headers');
  var chunks = __netListeners(task, 'chunk');
  return {
    abort: task.abort,
    onHeadersReceived: headers.on, offHeadersReceived: headers.off,
    onChunkReceived: chunks.on, offChunkReceived: chunks.off
  };
};

// A download or upload task: its success wrapper builds the result from the delivered one;
// both wrappers call the option's callback and then `complete`.
function __fileTask(id, kind, o, result) {
  var task = __netTask(id, kind, {
    dataType: kind === 'downloadFile' ? 'json' : 'text',
    success: function (delivered) {
      var out = result(delivered);
      out.errMsg = kind + ':ok';
      if (typeof o.success === 'function') o.success(out);
      if (typeof o.complete === 'function') o.complete(out);
    },
    fail: function (err) {
      if (typeof o.fail === 'function') o.fail(err);
      if (typeof o.complete === 'function') o.complete(err);
    }
  });
  task.listeners.progress = [];
  var headers = __netListeners(task, 'headers');
  var progress = __netListeners(task, 'progress');
  return {
    task: task,
    api: {
      abort: task.abort,
      onProgressUpdate: progress.on, offProgressUpdate: progress.off,
      onHeadersReceived: headers.on, offHeadersReceived: headers.off
    }
  };
}

wx.downloadFile = function (options) {
  var o = options || {};
  var id = ++__requestSeq;
  var made = __fileTask(id, 'downloadFile', o, function (r) {
    var out = { statusCode: r.statusCode, header: r.header };
    var d = r.data && typeof r.data === 'object' ? r.data : {};
    if (d.filePath) out.filePath = d.filePath; else out.tempFilePath = d.tempFilePath;
    return out;
  });
  if (typeof __native_download === 'function') {
    __native_download(String(id), String(o.url || ''), JSON.stringify(o.header || {}),
      String(o.filePath || ''), String(__defTimeout(o, 'downloadFile')));
  } else {
    __resolveRequest(id, 0, '{}', '', 'downloadFile:fail 原生网络桥未注册');
  }
  return made.api;
};

wx.uploadFile = function (options) {
  var o = options || {};
  var id = ++__requestSeq;
  var made = __fileTask(id, 'uploadFile', o, function (r) {
    var data = typeof r.data === 'string' ? r.data : JSON.stringify(r.data);
    return { data: data, statusCode: r.statusCode, header: r.header };
  });
  if (typeof __native_upload === 'function') {
    __native_upload(String(id), String(o.url || ''), String(o.filePath || ''), String(o.name || 'file'),
      JSON.stringify(o.header || {}), JSON.stringify(o.formData || {}),
      String(__defTimeout(o, 'uploadFile')));
  } else {
    __resolveRequest(id, 0, '{}', '', 'uploadFile:fail 原生网络桥未注册');
  }
  return made.api;
};

function __resolveRequest(id, statusCode, headerJson, body, errMsg) {
  var task = __requestTasks[id];
  if (!task) return false;
  delete __requestTasks[id];
  var settle = function (result, ok) {
    var first = ok ? task.success : task.fail;
    if (typeof first === 'function') first(result);
    if (typeof task.complete === 'function') task.complete(result);
  };
  if (task.aborted) {
    if (task.binary && typeof __net_take_bytes === 'function') __net_take_bytes(id);
    settle({ errMsg: task.kind + ':fail abort' }, false);
    return true;
  }
  var header;
  try { header = JSON.parse(headerJson === '' ? '{}' : headerJson); } catch (e) { header = {}; }
  if (typeof errMsg === 'string' && errMsg !== '') {
    settle({ errMsg: errMsg }, false);
    return true;
  }
  var data;
  if (task.binary) {
    data = typeof __net_take_bytes === 'function' ? __net_take_bytes(id) : null;
    if (data === null || data === undefined) data = new ArrayBuffer(0);
  } else if (task.dataType === 'json') {
    try { data = JSON.parse(body); } catch (e) { data = body; }
  } else {
    data = body;
  }
  settle({ data: data, statusCode: statusCode, header: header, cookies: [], errMsg: 'request:ok' }, true);
  return true;
}

// The engine's call of __resolveRequest: the id, status, header JSON and error (or null) as one
// JSON array, the body as a string of its own.
function __resolveRequestWith(meta, body) {
  var m = JSON.parse(meta);
  return __resolveRequest(m[0], m[1], m[2], body, m[3]) ? 1 : 0;
}

// The engine's call for one streamed block of a request.
function __netChunk(id) {
  __netEvent(id, 'chunk', null);
  return 0;
}

function __netEvent(id, kind, json) {
  var task = __requestTasks[id];
  if (!task || task.aborted) {
    if (kind === 'chunk' && typeof __net_take_chunk === 'function') __net_take_chunk(id);
    return;
  }
  if (kind === 'chunk') {
    var block = typeof __net_take_chunk === 'function' ? __net_take_chunk(id) : null;
    if (block !== null && block !== undefined && task.listeners.chunk) __netEmit(task, 'chunk', { data: block });
    return;
  }
  var d;
  try { d = JSON.parse(json); } catch (e) { return; }
  if (kind === 'headers') {
    __netEmit(task, 'headers', { header: d.header, statusCode: d.statusCode, cookies: [] });
  } else if (kind === 'progress' && task.listeners.progress) {
    var expected = d.expected || 0;
    __netEmit(task, 'progress', {
      progress: expected === 0 ? 0 : Math.min(100, Math.floor(d.written * 100 / expected)),
      totalBytesWritten: d.written,
      totalBytesExpectedToWrite: expected
    });
  }
}

// wx.loadFontFace: the engine's font loader answers on a later frame through __resolveFontFace.
// Without any callback the call answers a Promise.
var __fontSeq = 0;
var __fontTasks = {};

wx.loadFontFace = function (options) {
  var o = options || {};
  var id = ++__fontSeq;
  var task = { options: o };
  var promise;
  if (typeof o.success !== 'function' && typeof o.fail !== 'function' && typeof o.complete !== 'function') {
    promise = new Promise(function (resolve, reject) { task.resolve = resolve; task.reject = reject; });
  }
  __fontTasks[id] = task;
  var source = o.source === undefined || o.source === null ? '' : String(o.source);
  var m = /url\(\s*(['"]?)(.*?)\1\s*\)/.exec(source);
  if (m) source = m[2];
  source = source.trim();
  __native_load_font(String(id), o.family === undefined || o.family === null ? '' : String(o.family), source);
  return promise;
};

function __resolveFontFace(id, ok, family, err) {
  var task = __fontTasks[id];
  if (!task) return;
  delete __fontTasks[id];
  var o = task.options;
  var result = ok ? { status: 'loaded', errMsg: 'loadFontFace:ok' }
                  : { status: 'error', errMsg: 'loadFontFace:fail ' + err };
  if (ok) {
    if (typeof o.success === 'function') o.success(result);
    if (task.resolve) task.resolve(result);
  } else {
    if (typeof o.fail === 'function') o.fail(result);
    if (task.reject) task.reject(result);
  }
  if (typeof o.complete === 'function') o.complete(result);
}
