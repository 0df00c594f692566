// Raw TCP and UDP sockets (wx.createTCPSocket, wx.createUDPSocket) and wx.getLocalIPAddress.
// Bytes cross the bridge as views in both directions: outgoing data goes to the _bin natives,
// received bytes wait in the engine until __native_bin_take hands them over for their event.
// The engine calls __resolveNetSocket once per event; nothing here throws at the caller: a
// refusal the native answers at once arrives as an "error" event on the next turn.
var __netSeq = 0;
var __netSockets = {};

function __netBytes(value, offset, length) {
  var b = typeof value === 'string' ? __utf8encode(value) : __toBytes(value);
  if (offset === undefined && length === undefined) return b;
  var start = Number(offset);
  if (!start) start = 0;
  if (length === undefined) return b.subarray(start);
  return b.subarray(start, start + Number(length));
}

function __rawSocketEmit(socket, name, result) {
  var list = (socket.__ls[name] || []).slice();
  for (var i = 0; i < list.length; i++) {
    try { list[i](result); } catch (e) { console.error(e); }
  }
}

function __netLater(socket, text) {
  if (!text) return;
  setTimeout(function () { __rawSocketEmit(socket, 'error', { errMsg: String(text) }); }, 0);
}

function __netSocket(kinds) {
  var socket = { __ls: {} };
  kinds.forEach(function (p) {
    socket.__ls[p[1]] = [];
    socket['on' + p[0]] = function (cb) {
      if (typeof cb === 'function') socket.__ls[p[1]].push(cb);
    };
    socket['off' + p[0]] = function (cb) {
      if (cb === undefined) { socket.__ls[p[1]] = []; return; }
      socket.__ls[p[1]] = socket.__ls[p[1]].filter(function (f) { return f !== cb; });
    };
  });
  var id = ++__netSeq;
  Object.defineProperty(socket, '__id', { value: id });
  __netSockets[id] = socket;
  return socket;
}

function __netText(value, fallback) {
  return value === undefined ? fallback : String(value);
}

wx.createTCPSocket = function () {
  var s = __netSocket([['Connect', 'connect'], ['Message', 'message'], ['Error', 'error'],
    ['Close', 'close'], ['BindWifi', 'bindWifi']]);
  var id = s.__id;
  s.connect = function (options) {
    var o = options || {};
    var port = o.port === undefined || o.port === 0 ? '0' : String(o.port);
    var seconds = o.timeout === undefined ? 2 : Number(o.timeout);
    // A time-out that is not a number leaves the engine's default of two seconds.
    var ms = seconds === seconds ? String(Math.max(1, Math.floor(seconds * 1000))) : '';
    __netLater(s, __native_tcp_connect(String(id), __netText(o.address, ''), port, ms));
  };
  s.write = function (data) {
    __netLater(s, __native_tcp_write_bin(id, __netBytes(data)));
  };
  s.close = function () { __native_net_close(String(id)); };
  s.bindWifi = function () {
    setTimeout(function () { __rawSocketEmit(s, 'bindWifi', {}); }, 0);
  };
  return s;
};

wx.createUDPSocket = function (options) {
  var v6 = !!(options && options.type === 'ipv6');
  var s = __netSocket([['Listening', 'listening'], ['Message', 'message'], ['Error', 'error'],
    ['Close', 'close']]);
  var id = s.__id;
  s.bind = function (port) {
    var answer = String(__native_udp_bind(String(id),
      port === undefined || port === 0 ? '0' : String(port), v6 ? '1' : '0'));
    if (answer.indexOf('err:') === 0) {
      __netLater(s, answer.slice(4));
      return 0;
    }
    return Number(answer);
  };
  s.send = function (options) {
    var o = options || {};
    __netLater(s, __native_udp_send_bin(id, __netText(o.address, ''), Number(o.port) || 0,
      __netBytes(o.message === undefined ? '' : o.message, o.offset, o.length), !!o.setBroadcast));
  };
  s.connect = function (options) {
    var o = options || {};
    __netLater(s, __native_udp_connect(String(id), __netText(o.address, ''),
      o.port === undefined || o.port === 0 ? '0' : String(o.port)));
  };
  s.write = function (options) {
    var o = options || {};
    __netLater(s, __native_udp_write_bin(id,
      __netBytes(o.message === undefined ? '' : o.message, o.offset, o.length)));
  };
  s.setTTL = function (ttl) { __netLater(s, __native_udp_ttl(String(id), String(ttl))); };
  s.close = function () { __native_net_close(String(id)); };
  return s;
};

function __resolveNetSocket(id, name, text) {
  var res;
  try { res = JSON.parse(text || '{}'); } catch (e) { res = {}; }
  if (!res || typeof res !== 'object') res = {};
  if (name === 'message') {
    // The bytes are taken even when the socket object is gone, so none stay behind.
    if (res.bin === true) {
      var bytes = typeof __native_bin_take === 'function' ? __native_bin_take(2, Number(id)) : null;
      res.message = bytes || new ArrayBuffer(0);
    } else {
      res.message = __b64decode(res.message || '');
    }
  }
  delete res.bin;
  var socket = __netSockets[id];
  if (!socket) return;
  if (name === 'close') delete __netSockets[id];
  __rawSocketEmit(socket, name, res);
}

wx.getLocalIPAddress = function (options) {
  var answer = typeof __native_local_ip === 'function' ? String(__native_local_ip()) : '';
  var found = null;
  try { found = answer ? JSON.parse(answer) : null; } catch (e) { found = null; }
  if (!found || !found.localip) {
    var failure = { errMsg: 'getLocalIPAddress:fail 没有可用的网络' };
    if (!__hostHasCallbacks(options)) return Promise.reject(failure);
    setTimeout(function () { __runCallbacks(options, false, failure); }, 0);
    return undefined;
  }
  return __syncOk(options, 'getLocalIPAddress',
    { localip: found.localip, netmask: found.netmask || '255.255.255.0' });
};
