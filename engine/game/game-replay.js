// The replay side of the web game mode, installed only in a replay-only engine: a web page
// records the game's drawing calls as a little-endian byte stream; the engine hands each
// stream to __wgrReplay, which decodes and runs the records against the drawing natives and
// answers the last value the page asked for. Object handles the page made up are mapped to the
// natives' own ids per context.
(function () {
  var g = globalThis;
  var FUNCTIONS = ['__game_gl', '__game_2d', '__game_canvas_new', '__game_canvas_ctx',
    '__game_canvas_resize', '__game_canvas_free', '__game_gl_create', '__game_gl_resize',
    '__game_gl_sync', '__game_gl_free', '__game_gl_lose', '__game_gl_restore', '__game_img_new',
    '__game_img_src', '__game_img_free', '__game_load_font', '__game_text_line_height',
    '__game_canvas_encode', '__game_canvas_save', '__game_canvas_size', '__wgrProgramInfo',
    '__wgrBatch'];
  var FRAME_END = 0xF0;
  var HANDLE_MIN = 0x6A5A0000;
  var HANDLE_MAX = 0x6B59FFFF;
  var MAX_DEPTH = 64;
  var forward = new Map();
  var reverse = new Map();
  var ops = null;
  var stats = { total: 0, frames: 0 };

  function methodName(index) {
    if (ops === null) ops = typeof __game_gl_ops === 'function' ? __game_gl_ops() : [];
    return typeof index === 'number' && ops && index >= 0 && index < ops.length ? String(ops[index]) : '';
  }
  function kindOf(method) {
    if (method === 'fenceSync') return 'Sync';
    if (method.length >= 6 && (method.indexOf('create') === 0 || method.indexOf('delete') === 0)) return method.slice(6);
    return method;
  }
  var PARAM_KINDS = { 35725: 'Program', 34964: 'Buffer', 34965: 'Buffer', 35053: 'Buffer', 35055: 'Buffer',
    35368: 'Buffer', 35983: 'Buffer', 36662: 'Buffer', 36663: 'Buffer', 32873: 'Texture', 32874: 'Texture',
    34068: 'Texture', 35869: 'Texture', 36006: 'Framebuffer', 36010: 'Framebuffer', 36007: 'Renderbuffer',
    34229: 'VertexArray', 35097: 'Sampler', 36389: 'TransformFeedback' };
  function returnsKind(method, args) {
    if (method === 'getFramebufferAttachmentParameter' && args.length >= 5 && args[4] === 36049) return 'Texture';
    if (method === 'getParameter' && args.length >= 3 && PARAM_KINDS.hasOwnProperty(args[2])) return PARAM_KINDS[args[2]];
    return null;
  }
  function translate(cid, v) {
    if (Array.isArray(v)) {
      for (var i = 0; i < v.length; i++) v[i] = translate(cid, v[i]);
      return v;
    }
    if (typeof v === 'number' && v >= HANDLE_MIN && v <= HANDLE_MAX && Math.floor(v) === v) {
      var id = forward.get(cid + ':' + v);
      if (id !== undefined) return id;
    }
    return v;
  }
  function untranslate(cid, kind, v) {
    if (typeof v !== 'number' || !(v > 0)) return v;
    var h = reverse.get(kind + ':' + cid + ':' + v);
    if (h === undefined && kind === 'Texture') h = reverse.get('Renderbuffer:' + cid + ':' + v);
    return h === undefined ? v : h;
  }

  // Reads values; returns undefined-marker on failure.
  var BAD = {};
  function Reader(bytes) {
    this.view = new DataView(bytes);
    this.bytes = new Uint8Array(bytes);
    this.at = 0;
  }
  Reader.prototype.left = function () { return this.bytes.length - this.at; };
  // Well-formed UTF-8 only: no overlong forms, surrogates or values past U+10FFFF.
  function validUtf8(b) {
    for (var i = 0; i < b.length;) {
      var c = b[i];
      if (c < 0x80) { i++; continue; }
      var n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
      if (n < 0 || i + n > b.length - 1) return false;
      var lo = 0x80, hi = 0xBF;
      if (c === 0xE0) lo = 0xA0; else if (c === 0xED) hi = 0x9F;
      else if (c === 0xF0) lo = 0x90; else if (c === 0xF4) hi = 0x8F;
      if (b[i + 1] < lo || b[i + 1] > hi) return false;
      for (var k = 2; k <= n; k++) if (b[i + k] < 0x80 || b[i + k] > 0xBF) return false;
      i += n + 1;
    }
    return true;
  }
  Reader.prototype.text = function (len) {
    if (len > this.left()) return BAD;
    var chunk = this.bytes.subarray(this.at, this.at + len);
    this.at += len;
    if (!validUtf8(chunk)) return BAD;
    try { return __native_text_decode(chunk.slice().buffer, 'utf8'); } catch (e) { return BAD; }
  };
  Reader.prototype.value = function (depth) {
    if (this.left() < 1) return BAD;
    var tag = this.bytes[this.at++];
    var v = this.view;
    switch (tag) {
    case 0: return undefined;
    case 1: return null;
    case 2: return false;
    case 3: return true;
    case 4: {
      if (this.left() < 8) return BAD;
      var d = v.getFloat64(this.at, true);
      this.at += 8;
      // A whole double arrives as the integer; negative zero as 0.
      return d === 0 ? 0 : d;
    }
    case 5: {
      if (this.left() < 4) return BAD;
      var n = v.getInt32(this.at, true);
      this.at += 4;
      return n;
    }
    case 6: case 9: {
      // Tag 6 is a UTF-8 string, tag 9 the JSON text of any other value.
      if (this.left() < 4) return BAD;
      var len = v.getUint32(this.at, true);
      this.at += 4;
      var t = this.text(len);
      if (t === BAD || tag === 6) return t;
      try { return JSON.parse(t); } catch (e) { return BAD; }
    }
    case 7: {
      if (this.left() < 5) return BAD;
      var type = this.bytes[this.at];
      var bytes = v.getUint32(this.at + 1, true);
      this.at += 5;
      if (bytes > this.left()) return BAD;
      var typed = __game_replay_typed(type, this.bytes.subarray(this.at, this.at + bytes));
      this.at += bytes;
      return typed === null ? BAD : typed;
    }
    case 8: {
      if (depth >= MAX_DEPTH || this.left() < 4) return BAD;
      var items = v.getUint32(this.at, true);
      this.at += 4;
      // Every element takes at least one byte: a count beyond the bytes left cannot be real.
      if (items > this.left()) return BAD;
      var list = [];
      for (var k = 0; k < items; k++) {
        var item = this.value(depth + 1);
        if (item === BAD) return BAD;
        list.push(item);
      }
      return list;
    }
    default: return BAD;
    }
  };

  function b64(buffer) { return __native_b64_encode(buffer); }
  g.__wgrEnc = function enc(v) {
    function walk(x) {
      if (x === undefined) return { $u: 1 };
      if (x === null || typeof x !== 'object') return x;
      if (x instanceof ArrayBuffer) return { $b: b64(x) };
      if (ArrayBuffer.isView(x)) {
        var name = x.constructor.name;
        if (x.byteLength > 256) return { $t: name, $b: b64(x.buffer.slice(x.byteOffset, x.byteOffset + x.byteLength)) };
        return { $t: name, v: Array.prototype.slice.call(x) };
      }
      if (Array.isArray(x)) return x.map(walk);
      var o = {};
      Object.keys(x).forEach(function (k) { o[k] = walk(x[k]); });
      return o;
    }
    return JSON.stringify(walk(v));
  };
  function encode(v) {
    try { return g.__wgrEnc(v); } catch (e) { return '{"$u":1}'; }
  }
  function errorText(e) {
    return JSON.stringify({ $err: e && e.message !== undefined ? String(e.message) : String(e) });
  }

  // Only the replay table's own functions: a page may not reach eval, __hostInvoke or any
  // other global through a batch.
  g.__wgrBatch = function (name, lists) {
    var n = String(name);
    if (FUNCTIONS.indexOf(n) < 0 || n === '__wgrBatch' || typeof g[n] !== 'function')
      return { $err: 'not a replay function: ' + n };
    var out = [];
    (Array.isArray(lists) ? lists : []).forEach(function (args) {
      try { out.push(g[n].apply(null, Array.isArray(args) ? args : [])); } catch (e) { out.push(null); }
    });
    return out;
  };

  // What the page caches about a linked program, in one answer: link status and logs, and per
  // active uniform its name, size, type and the location of each element; per active attribute
  // its name, size, type and location.
  g.__wgrProgramInfo = function (cid, program, shaders) {
    function op(name) {
      var all = typeof __game_gl_ops === 'function' ? __game_gl_ops() : [];
      return all.indexOf(name);
    }
    function gl(name) {
      var args = [cid, op(name)];
      for (var i = 1; i < arguments.length; i++) args.push(arguments[i]);
      return __game_gl.apply(null, args);
    }
    function entry(r) {
      if (!r) return null;
      if (Array.isArray(r)) return { name: String(r[0]), size: r[1], type: r[2] };
      return { name: String(r.name), size: r.size, type: r.type };
    }
    var link = gl('getProgramParameter', program, 0x8B82) === true;
    var out = { link: link, log: gl('getProgramInfoLog', program) || '', s: [], u: [], a: [] };
    (Array.isArray(shaders) ? shaders : []).forEach(function (sh) { out.s.push(gl('getShaderInfoLog', sh) || ''); });
    if (!link) return JSON.stringify(out);
    var uniforms = gl('getProgramParameter', program, 0x8B86) | 0;
    // The counts as the natives report them, also when an entry cannot be listed.
    out.nu = uniforms;
    for (var i = 0; i < uniforms; i++) {
      var u = entry(gl('getActiveUniform', program, i));
      if (!u) continue;
      var base = u.name.replace(/\[0\]$/, '');
      var locs = [];
      for (var k = 0; k < Math.max(1, u.size | 0); k++) {
        var loc = gl('getUniformLocation', program, u.size > 1 ? base + '[' + k + ']' : u.name);
        locs.push(loc === undefined ? null : loc);
      }
      out.u.push([u.name, u.size, u.type, locs]);
    }
    var attributes = gl('getProgramParameter', program, 0x8B89) | 0;
    out.na = attributes;
    for (var j = 0; j < attributes; j++) {
      var a = entry(gl('getActiveAttrib', program, j));
      if (a) out.a.push([a.name, a.size, a.type, gl('getAttribLocation', program, a.name)]);
    }
    return JSON.stringify(out);
  };

  g.__gameImageDone = function (id, json) {
    __native_host_event(JSON.stringify({ type: 'wgr', js: '__gameImageDone(' + id + ',' + JSON.stringify(json) + ')' }));
  };
  g.__gameGlEvent = function (id, ev) {
    __native_host_event(JSON.stringify({ type: 'wgr', js: '__gameGlEvent(' + id + ',' + JSON.stringify(ev) + ')' }));
  };

  g.__wgrReplay = function () {
    var r = new Reader(__game_replay_take());
    var result = null;
    var calls = 0;
    var frameEnd = false;
    var ended = false;
    while (!ended && r.left() >= 4) {
      var index = r.bytes[r.at];
      var flags = r.bytes[r.at + 1];
      var count = r.view.getUint16(r.at + 2, true);
      r.at += 4;
      if (index === FRAME_END) { frameEnd = true; continue; }
      var wants = (flags & 1) !== 0;
      var args = [];
      var broken = false;
      for (var i = 0; i < count; i++) {
        var value = r.value(0);
        if (value === BAD) { broken = true; break; }
        args.push(value);
      }
      if (broken) {
        // A record that does not decode is not run with half its values: the stream ends here.
        if (wants) result = JSON.stringify({ $err: 'record does not decode' });
        ended = true;
        break;
      }
      calls++;
      var name = FUNCTIONS[index];
      var fn = name ? g[name] : undefined;
      if (typeof fn !== 'function') continue;
      var cid = args.length ? args[0] >>> 0 : 0;
      var method = '';
      var creates = false;
      if (index === 0) {
        method = methodName(args[1]);
        creates = method === 'fenceSync' || (method.length > 6 && method.indexOf('create') === 0);
        var endAt = creates ? args.length - 1 : args.length;
        for (var a = 2; a < endAt; a++) args[a] = translate(cid, args[a]);
      } else if (index === 20) {
        for (var b = 1; b < args.length; b++) args[b] = translate(cid, args[b]);
      }
      var out;
      try {
        out = fn.apply(null, args);
      } catch (e) {
        if (wants) result = errorText(e);
        continue;
      }
      if (index === 0 && creates && typeof out === 'number' && out > 0 && args.length >= 3) {
        var handle = args[args.length - 1];
        forward.set(cid + ':' + handle, out);
        reverse.set(kindOf(method) + ':' + cid + ':' + out, handle);
      } else if (index === 0 && method.length > 6 && method.indexOf('delete') === 0 && args.length >= 3) {
        var key = kindOf(method) + ':' + cid + ':' + args[2];
        var h = reverse.get(key);
        reverse.delete(key);
        if (h !== undefined) forward.delete(cid + ':' + h);
      }
      if (wants) {
        if (index === 0 && !creates) {
          var kind = returnsKind(method, args);
          if (kind) out = untranslate(cid, kind, out);
        }
        result = encode(out);
      }
    }
    stats.total += calls;
    if (frameEnd) stats.frames++;
    return JSON.stringify({ result: result, calls: calls, frameEnd: frameEnd });
  };
})();
