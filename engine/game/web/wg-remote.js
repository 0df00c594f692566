// Plus mode's page side of the GL call stream: call records written into one growing buffer
// (the value encoding the replay side decodes), sent as batches to the native replay, replies
// read back, and the frame pacing the frame loop asks about. Does nothing outside plus mode.
(function () {
  var g = window;
  var boot = g.__wgBoot || {};
  if (!boot.plus) return;
  var N = g.__wgNative;

  var buffer = new ArrayBuffer(1 << 16);
  var bytes = new Uint8Array(buffer);
  var view = new DataView(buffer);
  var at = 0;
  var encoder = new TextEncoder();
  var KINDS = { Int8Array: 1, Uint8Array: 2, Uint8ClampedArray: 3, Int16Array: 4, Uint16Array: 5,
    Int32Array: 6, Uint32Array: 7, Float32Array: 8, Float64Array: 9 };
  var stats = { calls: {}, syncMs: 0, bytes: 0, batches: 0 };
  var inFlight = 0;
  var lastAck = 0;
  var inTick = false;
  var autoPresent = false;

  function room(n) {
    if (at + n <= bytes.length) return;
    var size = bytes.length;
    while (size < at + n) size *= 2;
    var grown = new ArrayBuffer(size);
    new Uint8Array(grown).set(bytes.subarray(0, at));
    buffer = grown;
    bytes = new Uint8Array(buffer);
    view = new DataView(buffer);
  }
  function u8(v) { room(1); bytes[at++] = v; }
  function u32(v) { room(4); view.setUint32(at, v, true); at += 4; }
  function raw(list) { room(list.length); bytes.set(list, at); at += list.length; }

  function value(v) {
    if (v === undefined) return u8(0);
    if (v === null) return u8(1);
    if (v === false) return u8(2);
    if (v === true) return u8(3);
    if (typeof v === 'number') {
      if ((v | 0) === v && !(v === 0 && 1 / v < 0)) { u8(5); room(4); view.setInt32(at, v, true); at += 4; return; }
      u8(4); room(8); view.setFloat64(at, v, true); at += 8; return;
    }
    if (typeof v === 'string') {
      var ascii = v.length < 256;
      for (var i = 0; ascii && i < v.length; i++) if (v.charCodeAt(i) > 127) ascii = false;
      u8(6);
      if (ascii) {
        u32(v.length);
        room(v.length);
        for (var k = 0; k < v.length; k++) bytes[at++] = v.charCodeAt(k);
      } else {
        var utf8 = encoder.encode(v);
        u32(utf8.length);
        raw(utf8);
      }
      return;
    }
    if (v instanceof ArrayBuffer) { u8(7); u8(0); u32(v.byteLength); raw(new Uint8Array(v)); return; }
    if (ArrayBuffer.isView(v)) {
      var kind = KINDS[v.constructor && v.constructor.name] || 2;
      u8(7); u8(kind); u32(v.byteLength);
      raw(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
      return;
    }
    if (Array.isArray(v)) {
      u8(8); u32(v.length);
      for (var j = 0; j < v.length; j++) value(v[j]);
      return;
    }
    var json = encoder.encode(JSON.stringify(v));
    u8(9); u32(json.length); raw(json);
  }

  function take() {
    var out = bytes.slice(0, at);
    at = 0;
    return out;
  }

  // Replies: {"$u":1} undefined, {"$err"} thrown, {"$t"} typed arrays, {"$b"} array buffers.
  function revive(x) {
    if (Array.isArray(x)) return x.map(revive);
    if (x === null || typeof x !== 'object') return x;
    if (x.$u !== undefined) return undefined;
    if (x.$err !== undefined) throw new Error(String(x.$err));
    if (x.$t !== undefined) {
      var Ctor = g[x.$t];
      if (x.$b !== undefined) return new Ctor(g.__wgB64Decode(x.$b));
      return new Ctor(x.v || []);
    }
    if (x.$b !== undefined) return g.__wgB64Decode(x.$b);
    var o = {};
    for (var k in x) o[k] = revive(x[k]);
    return o;
  }
  function readReply(text) {
    if (text === undefined || text === null || text === '') return undefined;
    var parsed = JSON.parse(text);
    return parsed === null ? undefined : revive(parsed);
  }

  function send(batch, wantReply) {
    stats.bytes += batch.length;
    stats.batches += 1;
    if (g.__wgIOS) {
      var t = g.__wgB64Encode(batch);
      if (wantReply) return g.prompt('__wgr', t);
      g.webkit.messageHandlers.wgr.postMessage(t);
      return '';
    }
    if (g.__wgIsAndroid) {
      var a = g.__wgB64Encode(batch);
      if (wantReply) return g.__wgAndroid.rcall(a);
      g.__wgAndroid.rpost(a);
      return '';
    }
    var xhr = new N.XHR();
    xhr.open('POST', g.__wgRes('/__wg/rcall'), false);
    xhr.send(batch);
    return wantReply ? xhr.responseText : '';
  }

  function header(index, sync, count) {
    room(4);
    bytes[at] = index;
    bytes[at + 1] = sync ? 1 : 0;
    view.setUint16(at + 2, count, true);
    at += 4;
  }

  function schedulePresent() {
    if (inTick || autoPresent) return;
    autoPresent = true;
    g.__wgNativeRaf(function () {
      autoPresent = false;
      if (!inTick) g.__wgrFlush(true);
    });
  }

  // One call record; a synchronous one is sent at once with everything before it.
  g.__wgrRecord = function (index, args, sync, name) {
    if (at > (16 << 20)) send(take(), false);
    header(index, sync, args.length);
    for (var i = 0; i < args.length; i++) value(args[i]);
    if (!sync) { schedulePresent(); return undefined; }
    var key = name || String(index);
    var t0 = performance.now();
    try {
      return readReply(send(take(), true));
    } finally {
      var ms = performance.now() - t0;
      var s = stats.calls[key] || (stats.calls[key] = { n: 0, ms: 0 });
      s.n += 1;
      s.ms += ms;
      stats.syncMs += ms;
    }
  };
  // The bytes of one record, without sending anything (the round-trip test reads them).
  g.__wgrEncodeRecord = function (index, args, sync) {
    var saved = take();
    header(index, sync, args.length);
    for (var i = 0; i < args.length; i++) value(args[i]);
    var out = take();
    raw(saved);
    return out;
  };
  g.__wgrReadReply = readReply;
  g.__wgrFlush = function (present) {
    if (present) { room(4); bytes[at] = 0xF0; bytes[at + 1] = 0; bytes[at + 2] = 0; bytes[at + 3] = 0; at += 4; }
    if (at === 0) return;
    var batch = take();
    if (present && (g.__wgIOS || g.__wgIsAndroid)) inFlight += 1;
    send(batch, false);
  };
  g.__wgrAck = function () {
    inFlight = Math.max(0, inFlight - 1);
    lastAck = performance.now();
  };
  g.__wgrBusy = function () {
    if (inFlight >= 2 && performance.now() - lastAck > 500) inFlight = 0;
    return inFlight >= 2;
  };
  g.__wgrInTick = function (flag) { inTick = !!flag; };
  g.__wgrStats = function () { return JSON.parse(JSON.stringify(stats)); };
})();
