// __wclone: a message between a game and its worker as a JSON skeleton plus a list of
// ArrayBuffers, and back. Both runtimes evaluate the same text. Covers the common part of the
// structured clone: special numbers, undefined, BigInt, shared and cyclic references, buffers
// and views, Date, RegExp, errors, Map, Set, arrays and plain objects.
(function () {
  var g = globalThis;
  var VIEWS = ['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array',
    'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt64Array', 'BigUint64Array'];
  // Decoding builds only these: the views above and the standard error classes, never a
  // constructor a message names by itself.
  var viewCtors = Object.create(null);
  VIEWS.forEach(function (n) { if (typeof g[n] === 'function') viewCtors[n] = g[n]; });
  viewCtors.DataView = DataView;
  var errorCtors = Object.create(null);
  ['Error', 'EvalError', 'RangeError', 'ReferenceError', 'SyntaxError', 'TypeError', 'URIError', 'AggregateError']
    .forEach(function (n) { if (typeof g[n] === 'function') errorCtors[n] = g[n]; });

  function cloneError(message) {
    var e = new Error(message);
    e.name = 'DataCloneError';
    return e;
  }
  var toText = Object.prototype.toString;
  function isView(v) { return ArrayBuffer.isView(v); }
  function isBuffer(v) { return toText.call(v) === '[object ArrayBuffer]'; }

  function encodeTree(value) {
    var seen = new Map();
    var buffers = [];
    var nextId = 0;
    function bufferIndex(b) {
      var i = buffers.indexOf(b);
      if (i < 0) { buffers.push(b); i = buffers.length - 1; }
      return i;
    }
    function visit(v) {
      if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
      if (typeof v === 'number') {
        if (v !== v) return { $: 'n', v: 'NaN' };
        if (v === Infinity) return { $: 'n', v: 'Infinity' };
        if (v === -Infinity) return { $: 'n', v: '-Infinity' };
        if (v === 0 && 1 / v < 0) return { $: 'n', v: '-0' };
        return v;
      }
      if (v === undefined) return { $: 'u' };
      if (typeof v === 'bigint') return { $: 'bi', v: v.toString() };
      if (typeof v === 'function' || typeof v === 'symbol') throw cloneError(typeof v + ' 不能克隆');
      if (seen.has(v)) return { $: 'ref', i: seen.get(v) };
      if (isBuffer(v)) return { $: 'ab', i: bufferIndex(v) };
      if (isView(v)) {
        var dv = v instanceof DataView;
        return { $: 'view', t: dv ? 'DataView' : v.constructor.name, i: bufferIndex(v.buffer), o: v.byteOffset,
          l: dv ? v.byteLength : v.length };
      }
      var id = nextId++;
      seen.set(v, id);
      if (v instanceof Date) return { $: 'd', id: id, v: v.getTime() };
      if (v instanceof RegExp) return { $: 're', id: id, s: v.source, f: v.flags };
      if (v instanceof Error)
        return { $: 'err', id: id, n: String(v.name), m: String(v.message), s: typeof v.stack === 'string' ? v.stack : '' };
      var e, i;
      if (v instanceof Map) {
        e = [];
        v.forEach(function (val, key) { e.push([visit(key), visit(val)]); });
        return { $: 'm', id: id, e: e };
      }
      if (v instanceof Set) {
        e = [];
        v.forEach(function (val) { e.push(visit(val)); });
        return { $: 's', id: id, e: e };
      }
      if (Array.isArray(v)) {
        e = [];
        for (i = 0; i < v.length; i++) e.push(visit(v[i]));
        return { $: 'a', id: id, e: e };
      }
      e = {};
      var keys = Object.keys(v);
      for (i = 0; i < keys.length; i++) e[keys[i]] = visit(v[keys[i]]);
      return { $: 'o', id: id, e: e };
    }
    var tree = visit(value);
    return [JSON.stringify(tree), buffers];
  }

  function decode(text, buffers) {
    var tree = JSON.parse(text);
    // By id, as the skeleton numbers them; an id that names nothing gives undefined.
    var objects = new Map();
    buffers = Array.isArray(buffers) ? buffers : [];
    function buffer(i) {
      var b = buffers[i];
      if (!isBuffer(b)) throw new TypeError('消息里的缓冲区 ' + i + ' 不存在');
      return b;
    }
    function build(n) {
      if (n === null || typeof n !== 'object') return n;
      var out, i;
      switch (n.$) {
        case 'n': return n.v === '-0' ? -0 : Number(n.v);
        case 'u': return undefined;
        case 'bi': return BigInt(n.v);
        case 'ref': return objects.get(n.i);
        case 'ab': return buffer(n.i);
        case 'view': {
          var Ctor = Object.prototype.hasOwnProperty.call(viewCtors, n.t) ? viewCtors[n.t] : null;
          if (!Ctor) throw new TypeError('消息里的视图类型不认识：' + String(n.t));
          return new Ctor(buffer(n.i), n.o, n.l);
        }
        case 'd': out = new Date(n.v); objects.set(n.id, out); return out;
        case 're': out = new RegExp(n.s, n.f); objects.set(n.id, out); return out;
        case 'err': {
          var E = Object.prototype.hasOwnProperty.call(errorCtors, n.n) ? errorCtors[n.n] : Error;
          out = E === g.AggregateError ? new E([], n.m) : new E(n.m);
          objects.set(n.id, out);
          if (n.s) {
            try { Object.defineProperty(out, 'stack', { value: n.s, writable: true, configurable: true }); } catch (e) {}
          }
          return out;
        }
        case 'm':
          out = new Map(); objects.set(n.id, out);
          for (i = 0; i < n.e.length; i++) out.set(build(n.e[i][0]), build(n.e[i][1]));
          return out;
        case 's':
          out = new Set(); objects.set(n.id, out);
          for (i = 0; i < n.e.length; i++) out.add(build(n.e[i]));
          return out;
        case 'a':
          out = []; objects.set(n.id, out);
          for (i = 0; i < n.e.length; i++) out[i] = build(n.e[i]);
          return out;
        case 'o': {
          out = {}; objects.set(n.id, out);
          var keys = Object.keys(n.e);
          for (i = 0; i < keys.length; i++) {
            var v = build(n.e[keys[i]]);
            Object.defineProperty(out, keys[i], { value: v, writable: true, enumerable: true, configurable: true });
          }
          return out;
        }
        default: return undefined;
      }
    }
    return build(tree);
  }

  function pack(message, transfer) {
    var encoded = encodeTree(message);
    var buffers = encoded[1];
    var moved = [];
    var list = transfer === undefined || transfer === null ? [] : transfer;
    for (var i = 0; i < list.length; i++) {
      var b = list[i];
      if (!isBuffer(b)) throw cloneError('transfer 只接受 ArrayBuffer');
      var at = buffers.indexOf(b);
      if (at < 0) { buffers.push(b); at = buffers.length - 1; }
      if (moved.indexOf(at) < 0) moved.push(at);
    }
    return [encoded[0], buffers, moved];
  }

  g.__wclone = { VIEWS: VIEWS.slice(), encode: encodeTree, decode: decode, pack: pack };
})();
