// The program's WebSockets: wx.connectSocket with its SocketTask objects, the older global API
// acting on the latest task, and __resolveSocket, which the engine calls once per event. A
// binary message waits in the engine until __native_bin_take takes it for its event.
var __sockSeq = 0;
var __sockets = {};
var __sockLatest = 0;
var __sockGlobal = { open: [], message: [], error: [], close: [] };

function __sockCall(options, name, result) {
  var o = options || {};
  var r = result || {};
  if (r.errMsg === undefined) r.errMsg = name + ':ok';
  var ok = String(r.errMsg).indexOf(':ok') >= 0;
  if (ok) { if (typeof o.success === 'function') o.success(r); }
  else if (typeof o.fail === 'function') o.fail(r);
  if (typeof o.complete === 'function') o.complete(r);
}

function __sockEmit(list, value) {
  var copy = list.slice();
  for (var i = 0; i < copy.length; i++) {
    try { copy[i](value); } catch (e) { console.error(e); }
  }
}

function __sockListen(lists, kind) {
  return [
    function (cb) { if (typeof cb === 'function') lists[kind].push(cb); },
    function (cb) {
      if (typeof cb !== 'function') { lists[kind] = []; return; }
      lists[kind] = lists[kind].filter(function (f) { return f !== cb; });
    }
  ];
}

function __sockSend(id, o) {
  var data = o && o.data;
  var err;
  if (typeof data === 'string') {
    err = __native_socket_send(String(id), 't', data);
  } else if (typeof __native_socket_send_bin === 'function') {
    err = __native_socket_send_bin(id, __toBytes(data));
  } else {
    err = __native_socket_send(String(id), 'b', __b64encode(data));
  }
  __sockCall(o, 'sendSocketMessage', err ? { errMsg: err } : {});
}

function __sockClose(task, o) {
  var opts = o || {};
  task.readyState = 2;
  var code = opts.code === undefined ? 1000 : opts.code;
  var err = __native_socket_close(String(task.id), String(code), opts.reason ? String(opts.reason) : '');
  __sockCall(opts, 'closeSocket', err ? { errMsg: err } : {});
}

wx.connectSocket = function (options) {
  var o = options || {};
  var id = ++__sockSeq;
  var task = {
    id: id, readyState: 0, CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3,
    __ls: { open: [], message: [], error: [], close: [] }
  };
  task.send = function (opts) { __sockSend(id, opts || {}); };
  task.close = function (opts) { __sockClose(task, opts); };
  [['Open', 'open'], ['Message', 'message'], ['Error', 'error'], ['Close', 'close']].forEach(function (p) {
    var pair = __sockListen(task.__ls, p[1]);
    task['on' + p[0]] = pair[0];
    task['off' + p[0]] = pair[1];
  });
  __sockets[id] = task;
  __sockLatest = id;
  var timeout = o.timeout;
  if (!timeout && typeof __networkTimeout !== 'undefined' && __networkTimeout && __networkTimeout.connectSocket)
    timeout = __networkTimeout.connectSocket;
  var err = __native_socket_connect(String(id), o.url === undefined ? '' : String(o.url),
    JSON.stringify(o.header || {}), JSON.stringify(o.protocols || []), String(timeout || 0));
  if (err) {
    delete __sockets[id];
    task.readyState = 3;
  }
  setTimeout(function () { __sockCall(o, 'connectSocket', err ? { errMsg: err } : {}); }, 0);
  return task;
};

[['Open', 'open'], ['Message', 'message'], ['Error', 'error'], ['Close', 'close']].forEach(function (p) {
  wx['onSocket' + p[0]] = function (cb) { if (typeof cb === 'function') __sockGlobal[p[1]].push(cb); };
  wx['offSocket' + p[0]] = function (cb) {
    if (typeof cb !== 'function') { __sockGlobal[p[1]] = []; return; }
    __sockGlobal[p[1]] = __sockGlobal[p[1]].filter(function (f) { return f !== cb; });
  };
});

wx.sendSocketMessage = function (options) {
  var task = __sockets[__sockLatest];
  if (!task) { __sockCall(options, 'sendSocketMessage', { errMsg: 'sendSocketMessage:fail WebSocket is not connected' }); return; }
  task.send(options);
};

wx.closeSocket = function (options) {
  var task = __sockets[__sockLatest];
  if (!task) { __sockCall(options, 'closeSocket', { errMsg: 'closeSocket:fail WebSocket is not connected' }); return; }
  task.close(options);
};

function __resolveSocket(id, kind, json) {
  var d;
  try { d = JSON.parse(json === undefined ? '{}' : json); } catch (e) { d = {}; }
  if (d === null || typeof d !== 'object') d = {};
  // The bytes of a binary message are taken even when the task is gone, so none stay behind.
  if (kind === 'message' && d.bin === true) {
    var bytes = typeof __native_bin_take === 'function' ? __native_bin_take(1, id) : null;
    d = { data: bytes === null || bytes === undefined ? new ArrayBuffer(0) : bytes };
  }
  var task = __sockets[id];
  if (!task) return;
  if (kind === 'open') task.readyState = 1;
  if (kind === 'close') { task.readyState = 3; delete __sockets[id]; }
  if (task.__ls[kind]) __sockEmit(task.__ls[kind], d);
  if (id === __sockLatest && __sockGlobal[kind]) __sockEmit(__sockGlobal[kind], d);
}
