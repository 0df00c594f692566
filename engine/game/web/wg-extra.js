// The last page script: WebSocket over the browser's own, WXWebAssembly over the browser's
// WebAssembly (package .wasm files only), wx.createWorker as a real Web Worker, the selector
// fallback, and the mode markers.
(function () {
  var g = window;
  var N = g.__wgNative;
  var wx = g.wx || (g.wx = {});
  var boot = g.__wgBoot || {};
  var sockets = Object.create(null);
  var binaries = Object.create(null);

  function fire(id, type, payload) {
    setTimeout(function () {
      if (typeof g.__resolveSocket === 'function') g.__resolveSocket(id, type, JSON.stringify(payload));
    }, 0);
  }
  g.__native_socket_connect = function (id, url, headerJson, protocolsJson, timeout) {
    var protocols = [];
    try { protocols = JSON.parse(protocolsJson); } catch (e) { protocols = []; }
    if (!Array.isArray(protocols)) protocols = [];
    var ws;
    try {
      ws = protocols.length ? new N.WebSocket(String(url), protocols) : new N.WebSocket(String(url));
    } catch (e) {
      return 'connectSocket:fail ' + (e && e.message ? e.message : String(e));
    }
    ws.binaryType = 'arraybuffer';
    var entry = { ws: ws, timer: null };
    sockets[id] = entry;
    binaries[id] = [];
    var ms = Number(timeout);
    if (ms > 0) {
      entry.timer = setTimeout(function () {
        if (ws.readyState === 0) {
          try { ws.close(); } catch (e) {}
          fire(id, 'error', { errMsg: 'connectSocket:fail timeout' });
        }
      }, ms);
    }
    ws.onopen = function () { clearTimeout(entry.timer); fire(id, 'open', { header: {}, profile: {} }); };
    ws.onmessage = function (ev) {
      if (typeof ev.data === 'string') { fire(id, 'message', { data: ev.data }); return; }
      binaries[id].push(ev.data);
      fire(id, 'message', { bin: true });
    };
    ws.onerror = function () { fire(id, 'error', { errMsg: 'connectSocket:fail' }); };
    ws.onclose = function (ev) {
      clearTimeout(entry.timer);
      delete sockets[id];
      fire(id, 'close', { code: ev.code, reason: ev.reason });
    };
    return '';
  };
  function openSocket(id) {
    var s = sockets[id];
    return s && s.ws.readyState === 1 ? s.ws : null;
  }
  g.__native_socket_send = function (id, kind, data) {
    var ws = openSocket(id);
    if (!ws) return 'sendSocketMessage:fail WebSocket is not connected';
    ws.send(kind === 'b' ? g.__wgB64Decode(data) : String(data));
    return '';
  };
  g.__native_socket_send_bin = function (id, bytes) {
    var ws = openSocket(id);
    if (!ws) return 'sendSocketMessage:fail WebSocket is not connected';
    ws.send(bytes);
    return '';
  };
  g.__native_socket_close = function (id, code, reason) {
    var ws = openSocket(id);
    if (!ws) return 'closeSocket:fail WebSocket is not connected';
    var c = typeof code === 'number' && code !== 0 ? code : 1000;
    try { ws.close(c, reason === undefined ? '' : String(reason)); } catch (e) { ws.close(); }
    return '';
  };
  g.__native_bin_take = function (kind, id) {
    var list = binaries[id];
    return list && list.length ? list.shift() : null;
  };
  if (typeof g.__toBytes !== 'function') {
    g.__toBytes = function (v) {
      if (v instanceof ArrayBuffer) return v;
      if (ArrayBuffer.isView(v)) return v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength);
      return new ArrayBuffer(0);
    };
  }

  var WXWebAssembly = Object.create(N.WebAssembly);
  WXWebAssembly.instantiate = function (source, imports) {
    if (typeof source !== 'string') return N.WebAssembly.instantiate(source, imports);
    if (!/\.wasm(\.br)?$/.test(source)) {
      return Promise.reject(new Error('WXWebAssembly.instantiate: 只支持包内 .wasm 路径（' + source + '）'));
    }
    var url = g.__wgUrl(source) + (/\.br$/.test(source) ? '?br=1' : '');
    return N.fetch(url).then(function (r) {
      if (!r.ok) throw new Error('WXWebAssembly.instantiate: 读不出 ' + source);
      return r.arrayBuffer();
    }).then(function (bytes) { return N.WebAssembly.instantiate(bytes, imports); });
  };
  g.WXWebAssembly = WXWebAssembly;

  var active = null;
  wx.createWorker = function (path) {
    var folder = String(boot.workers || '').replace(/^\/+|\/+$/g, '');
    if (!folder) throw new Error('createWorker:fail game.json 没有配置 workers');
    if (g.__gameWorkersSubpackage && !g.__gameWorkersReady) {
      throw new Error('createWorker:fail worker 分包还没下载（game.json workers.isSubpackage 为 true，'
        + '先调 wx.preDownloadSubpackage({ packageType: "workers" })）');
    }
    var key = String(path).replace(/^\/+/, '').replace(/\.js$/, '');
    if (key.indexOf(folder + '/') !== 0) {
      throw new Error('createWorker:fail 脚本 ' + path + ' 不在 workers 目录 ' + folder + ' 里');
    }
    if ((boot.modules || []).indexOf(key) < 0) throw new Error('createWorker:fail 脚本不存在：' + path);
    var worker = new N.Worker(g.__wgRes('/__wg/worker.js?entry=' + encodeURIComponent(key)));
    var listeners = { message: [], error: [], processKilled: [] };
    var alive = true;
    function emit(kind, value) {
      listeners[kind].slice().forEach(function (fn) { g.__gameCall(fn, null, [value]); });
    }
    worker.onmessage = function (ev) {
      var d = ev.data;
      if (d && typeof d.__wgLog === 'string') { console.log(d.__wgLog); return; }
      if (d && d.__wgError) {
        console.error('[worker][error] ' + d.__wgError.message + '\n' + d.__wgError.stack);
        emit('error', d.__wgError);
        return;
      }
      if (alive) emit('message', d);
    };
    worker.addEventListener('error', function (ev) {
      ev.preventDefault();
      emit('error', { message: ev.message, stack: '' });
    });
    function stop() { if (alive) { alive = false; worker.terminate(); } }
    var api = {
      postMessage: function (msg, transfer) { if (alive) worker.postMessage(msg, transfer || []); },
      onMessage: function (fn) { if (typeof fn === 'function') listeners.message.push(fn); },
      onError: function (fn) { if (typeof fn === 'function') listeners.error.push(fn); },
      onProcessKilled: function (fn) { if (typeof fn === 'function') listeners.processKilled.push(fn); },
      terminate: function () { stop(); if (active === api) active = null; },
      getCameraFrameData: function () { return undefined; },
      testOnProcessKilled: function () { stop(); if (active === api) active = null; emit('processKilled', {}); }
    };
    api.__stop = stop;
    if (active) active.__stop();
    active = api;
    return api;
  };

  function mainCanvas() {
    return g.canvas || (typeof g.__wgMainCanvas === 'function' ? g.__wgMainCanvas() : null);
  }
  var qs = Document.prototype.querySelector;
  var qsa = Document.prototype.querySelectorAll;
  Document.prototype.querySelector = function (sel) {
    try { return qs.call(this, sel); } catch (e) {
      if (!(e instanceof SyntaxError) && e.name !== 'SyntaxError') throw e;
      var c = mainCanvas();
      return c && sel === '#' + (c.id || '') ? c : null;
    }
  };
  Document.prototype.querySelectorAll = function (sel) {
    try { return qsa.call(this, sel); } catch (e) {
      if (!(e instanceof SyntaxError) && e.name !== 'SyntaxError') throw e;
      var c = mainCanvas();
      return c && sel === '#' + (c.id || '') ? [c] : [];
    }
  };

  if (typeof wx.getPerformance !== 'function') {
    wx.getPerformance = function () { return { now: function () { return performance.now(); } }; };
  }
  g.__wgMode = 'h5';
  if ((g.__hostSystemInfo || {}).platform === 'ios') {
    g.isIOSHighPerformanceMode = true;
    if (boot.plus) g.isIOSHighPerformanceModePlus = true;
  }
})();
