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

  // The natives of the framework's canvas, image and WebGL layers, recorded (function indices
  // of the call stream's table).
  var F = { gl: 0, d2: 1, canvasNew: 2, canvasCtx: 3, canvasResize: 4, canvasFree: 5,
    glCreate: 6, glResize: 7, glSync: 8, glFree: 9, glLose: 10, glRestore: 11, imgNew: 12,
    imgSrc: 13, imgFree: 14, loadFont: 15, lineHeight: 16, canvasEncode: 17, canvasSave: 18,
    canvasSize: 19, programInfo: 20, batch: 21 };
  function rec(index, args) { return g.__wgrRecord(index, Array.prototype.slice.call(args), false); }
  function call(index, args, name) { return g.__wgrRecord(index, Array.prototype.slice.call(args), true, name); }

  var ops = (boot.glOps || []).slice();
  var opIndex = {};
  ops.forEach(function (n, i) { opIndex[n] = i; });
  var SYNC_EXTRA = { _readPixels: 1, clientWaitSync: 1, _getExtension: 1, _info: 1 };
  function opClass(name) {
    if (name === 'fenceSync' || name.indexOf('create') === 0) return 'create';
    if (name === '_bufferDataSize' || name === '_synthError') return 'record';
    if (SYNC_EXTRA[name] || name.indexOf('get') === 0 || name.indexOf('is') === 0 || name.indexOf('check') === 0) return 'sync';
    return 'record';
  }
  var nextObject = 0x6A5A0001;
  var liveObjects = new Set();
  var freeObjects = [];
  var glState = {};
  function fresh() {
    return { params: {}, exts: null, precision: {}, store: {}, programs: {}, attached: {}, shaderLogs: {} };
  }
  function state(id) {
    return glState[id] || (glState[id] = fresh());
  }
  var PROGRAM_QUERIES = { getProgramParameter: 1, getProgramInfoLog: 1, getActiveUniform: 1,
    getActiveAttrib: 1, getUniformLocation: 1, getAttribLocation: 1 };
  // One __wgrProgramInfo round trip per linked program answers the program queries.
  function programInfo(id, st, program) {
    if (typeof program !== 'number') return null;
    if (st.programs[program]) return st.programs[program];
    var shaders = (st.attached[program] || []).slice();
    var text = g.__wgrRecord(F.programInfo, [id, program, shaders], true, '__wgrProgramInfo');
    var info;
    try { info = typeof text === 'string' ? JSON.parse(text) : null; } catch (e) { info = null; }
    if (!info) return null;
    info.u = info.u || [];
    info.a = info.a || [];
    info.uniforms = {};
    info.u.forEach(function (u) {
      var locs = u[3] || [];
      info.uniforms[u[0]] = locs[0];
      if (u[1] > 1) {
        var base = u[0].replace(/\[0\]$/, '');
        info.uniforms[base] = locs[0];
        for (var k = 0; k < locs.length; k++) info.uniforms[base + '[' + k + ']'] = locs[k];
      }
    });
    info.attributes = {};
    info.a.forEach(function (a) { info.attributes[a[0]] = a[3]; });
    (info.s || []).forEach(function (log, i) { if (shaders[i] !== undefined) st.shaderLogs[shaders[i]] = log; });
    st.programs[program] = info;
    return info;
  }
  // Texture uploads from typed arrays send only the bytes the upload reads.
  var TEX = { _texImage2D: [5, 6, -1, 8, 9, 10], _texSubImage2D: [6, 7, -1, 8, 9, 10],
    _texImage3D: [5, 6, 7, 9, 10, 11], _texSubImage3D: [7, 8, 9, 10, 11, 12] };
  var PACKED = { 0x8363: 2, 0x8033: 2, 0x8034: 2, 0x8368: 4, 0x8C3B: 4, 0x8C3E: 4, 0x84FA: 4, 0x8DAD: 8 };
  var COMPONENTS = { 0x1903: 1, 0x8D94: 1, 0x1906: 1, 0x1909: 1, 0x1902: 1, 0x84F9: 1, 0x8227: 2,
    0x8228: 2, 0x190A: 2, 0x1907: 3, 0x8D98: 3, 0x1908: 4, 0x8D99: 4 };
  var BYTES = { 0x1400: 1, 0x1401: 1, 0x1402: 2, 0x1403: 2, 0x140B: 2, 0x8D61: 2, 0x1404: 4, 0x1405: 4, 0x1406: 4 };
  function trim(st, name, args) {
    var p = TEX[name];
    var w = args[p[0]], h = args[p[1]], depth = p[2] < 0 ? 1 : args[p[2]];
    var format = args[p[3]], type = args[p[4]], pixels = args[p[5]];
    if (!ArrayBuffer.isView(pixels) || pixels instanceof DataView || !(w >= 0) || !(h >= 0) || !(depth >= 0)) return;
    var bpp = PACKED[type] || (COMPONENTS[format] && BYTES[type] ? COMPONENTS[format] * BYTES[type] : 0);
    if (!bpp) return;
    function store(k, d) { return k in st.store ? st.store[k] : d; }
    var align = store(0x0CF5, 4) || 4;
    var rowLength = store(0x0CF2, 0) > 0 ? store(0x0CF2, 0) : w;
    var imageHeight = store(0x806E, 0) > 0 ? store(0x806E, 0) : h;
    var stride = Math.ceil(rowLength * bpp / align) * align;
    var image = stride * imageHeight;
    var needed = w === 0 || h === 0 || depth === 0 ? 0
      : store(0x806D, 0) * image + (depth - 1) * image + store(0x0CF3, 0) * stride + (h - 1) * stride
        + store(0x0CF4, 0) * bpp + w * bpp;
    var elements = Math.ceil(needed / pixels.BYTES_PER_ELEMENT);
    if (elements < pixels.length) args[p[5]] = pixels.subarray(0, elements);
  }
  g.__wgrTrimForTest = function (name, args, storeValues) {
    var st = fresh();
    st.store = storeValues || {};
    var copyArgs = args.slice();
    trim(st, name, copyArgs);
    return copyArgs;
  };
  function copy(v) {
    if (ArrayBuffer.isView(v)) return v.slice();
    if (Array.isArray(v)) return v.slice();
    return v;
  }
  var PREFETCH1 = [0x0D33, 0x851C, 0x84E8, 0x8869, 0x8DFB, 0x8DFC, 0x8DFD, 0x8872, 0x8B4C, 0x8B4D,
    0x0D3A, 0x846E, 0x846D, 0x0D50, 0x80A8, 0x80A9];
  var PREFETCH2 = [0x8D57, 0x8073, 0x88FF, 0x8824, 0x8CDF, 0x8A2F, 0x8A2B, 0x8A2D, 0x8A2E, 0x8A30,
    0x8A34, 0x8B4A, 0x8B49, 0x80E8, 0x80E9, 0x84FD, 0x8B4B, 0x8905, 0x8904, 0x9111, 0x8D6B, 0x9125,
    0x9122, 0x8A31, 0x8A33];
  function withoutParallel(list) {
    return Array.isArray(list) ? list.filter(function (e) { return e !== 'KHR_parallel_shader_compile'; }) : [];
  }
  function prefetch(id, version) {
    var st = glState[id] = fresh();
    var params = PREFETCH1.concat(version >= 2 ? PREFETCH2 : []);
    var lists = params.map(function (p) { return [id, opIndex.getParameter, p]; });
    var prec = [];
    [0x8B31, 0x8B30].forEach(function (shader) {
      for (var t = 0x8DF0; t <= 0x8DF5; t++) prec.push([shader, t]);
    });
    prec.forEach(function (p) { lists.push([id, opIndex.getShaderPrecisionFormat, p[0], p[1]]); });
    lists.push([id, opIndex.getSupportedExtensions]);
    var out = g.__wgrRecord(F.batch, ['__game_gl', lists], true, 'prefetch') || [];
    params.forEach(function (p, i) { if (out[i] !== null && out[i] !== undefined) st.params[p] = out[i]; });
    prec.forEach(function (p, i) { st.precision[p[0] + ':' + p[1]] = out[params.length + i]; });
    st.exts = withoutParallel(out[out.length - 1]);
  }
  g.__game_gl_ops = function () { return ops.slice(); };
  g.__game_gl = function (id, op) {
    var name = ops[op] || '';
    var args = Array.prototype.slice.call(arguments);
    var kind = opClass(name);
    if (kind === 'create') {
      // Deleted numbers are handed out again: the replay side translates only 2^24 of them.
      var number = freeObjects.length ? freeObjects.pop() : nextObject++;
      liveObjects.add(number);
      args.push(number);
      g.__wgrRecord(F.gl, args, false);
      return number;
    }
    if (kind === 'record') {
      var rs = state(id);
      if (name === 'pixelStorei') rs.store[args[2]] = args[3];
      else if (name === 'linkProgram') delete rs.programs[args[2]];
      else if (name === 'compileShader') delete rs.shaderLogs[args[2]];
      else if (name === 'attachShader') (rs.attached[args[2]] || (rs.attached[args[2]] = [])).push(args[3]);
      else if (name === 'detachShader' && rs.attached[args[2]]) {
        rs.attached[args[2]] = rs.attached[args[2]].filter(function (s) { return s !== args[3]; });
      } else if (TEX[name]) {
        trim(rs, name, args);
      } else if (name.indexOf('delete') === 0 && liveObjects.has(args[2])) {
        liveObjects.delete(args[2]);
        freeObjects.push(args[2]);
      }
      g.__wgrRecord(F.gl, args, false);
      return undefined;
    }
    var st = state(id);
    var program = PROGRAM_QUERIES[name] ? programInfo(id, st, args[2]) : null;
    if (program) {
      if (name === 'getProgramParameter') {
        if (args[3] === 0x8B82) return program.link;
        if (args[3] === 0x8B86) return typeof program.nu === 'number' ? program.nu : program.u.length;
        if (args[3] === 0x8B89) return typeof program.na === 'number' ? program.na : program.a.length;
      } else if (name === 'getProgramInfoLog') {
        return program.log;
      } else if (name === 'getActiveUniform' || name === 'getActiveAttrib') {
        var e = (name === 'getActiveUniform' ? program.u : program.a)[args[3]];
        if (e) return { size: e[1], type: e[2], name: e[0] };
      } else if (name === 'getUniformLocation' && args[3] in program.uniforms) {
        return program.uniforms[args[3]];
      } else if (name === 'getAttribLocation' && args[3] in program.attributes) {
        return program.attributes[args[3]];
      }
    }
    if (name === 'getShaderInfoLog' && args[2] in st.shaderLogs) return st.shaderLogs[args[2]];
    if (name === 'getParameter' && args[2] in st.params) return copy(st.params[args[2]]);
    if (name === 'getSupportedExtensions' && st.exts) return st.exts.slice();
    if (name === '_getExtension' && args[2] === 'KHR_parallel_shader_compile') return false;
    if (name === 'getShaderPrecisionFormat' && (args[2] + ':' + args[3]) in st.precision) {
      return st.precision[args[2] + ':' + args[3]];
    }
    var answer = g.__wgrRecord(F.gl, args, true, 'gl:' + name);
    // A location fetched once stays valid until the program is linked again.
    if (program && name === 'getUniformLocation') program.uniforms[args[3]] = answer;
    if (program && name === 'getAttribLocation') program.attributes[args[3]] = answer;
    if (name === 'getSupportedExtensions') st.exts = withoutParallel(answer);
    if (name === 'getShaderPrecisionFormat') st.precision[args[2] + ':' + args[3]] = answer;
    return answer;
  };
  g.__game_gl_create = function (id, version) {
    var ok = call(F.glCreate, arguments, '__game_gl_create');
    if (ok === true) prefetch(id, version);
    return ok;
  };
  g.__game_gl_resize = function () { rec(F.glResize, arguments); };
  g.__game_gl_sync = function () { rec(F.glSync, arguments); };
  g.__game_gl_lose = function () { rec(F.glLose, arguments); };
  g.__game_gl_free = function (id) { delete glState[id]; rec(F.glFree, arguments); };
  g.__game_gl_restore = function (id) { delete glState[id]; return call(F.glRestore, arguments, '__game_gl_restore'); };

  // Canvases and 2D.
  var nextCanvas = 0;
  var sizes = {};
  var text = {};
  var measures = {};
  var measureCount = 0;
  var fonts = {};
  var lineHeights = {};
  function textState(id) {
    return text[id] || (text[id] = { font: '', align: 'start', baseline: 'alphabetic', stack: [] });
  }
  g.__game_canvas_new = function () {
    var id = nextCanvas++;
    var info = g.__hostSystemInfo || {};
    var w = id === 0 ? Math.max(1, Math.round(info.windowWidth || 1)) : 300;
    var h = id === 0 ? Math.max(1, Math.round(info.windowHeight || 1)) : 150;
    sizes[id] = [w, h];
    g.__wgrRecord(F.canvasNew, [], false);
    return [id, w, h, id === 0 ? 1 : 0];
  };
  g.__game_canvas_shared = function () {
    var id = nextCanvas++;
    sizes[id] = [300, 150];
    return [id, 300, 150, 0];
  };
  g.__game_canvas_size = function (id) { return sizes[id] ? sizes[id].slice() : undefined; };
  g.__game_canvas_resize = function (id, w, h) {
    if (!sizes[id]) return undefined;
    function clamp(v) { return typeof v === 'number' && isFinite(v) && v > 0 ? Math.min(4096, Math.floor(v)) : 0; }
    sizes[id] = [clamp(w), clamp(h)];
    delete text[id];
    rec(F.canvasResize, arguments);
    return sizes[id].slice();
  };
  g.__game_canvas_ctx = function (id, type) {
    if (type === '2d') textState(id).baseline = 'alphabetic';
    rec(F.canvasCtx, arguments);
    return type === '2d';
  };
  g.__game_canvas_free = function (id) { delete sizes[id]; delete text[id]; rec(F.canvasFree, arguments); };
  g.__game_canvas_encode = function () { return call(F.canvasEncode, arguments, '__game_canvas_encode'); };
  g.__game_canvas_save = function () { return call(F.canvasSave, arguments, '__game_canvas_save'); };
  g.__game_2d = function (id, op) {
    var args = arguments;
    var t = textState(id);
    switch (op) {
    case 17: t.stack.push([t.font, t.align, t.baseline]); rec(F.d2, args); return true;
    case 18: {
      var top = t.stack.pop();
      if (top) { t.font = top[0]; t.align = top[1]; t.baseline = top[2]; }
      rec(F.d2, args);
      return undefined;
    }
    case 30: case 31: rec(F.d2, args); return true;
    case 34: {
      t.font = String(args[2]);
      if (t.font in fonts) { rec(F.d2, args); return fonts[t.font]; }
      return (fonts[t.font] = call(F.d2, args, '2d:34'));
    }
    case 35: t.align = String(args[2]); rec(F.d2, args); return undefined;
    case 36: t.baseline = String(args[2]); rec(F.d2, args); return undefined;
    case 27: {
      var key = [t.font, t.align, t.baseline, String(args[2])].join('\u0001');
      if (key in measures) return copy(measures[key]);
      var m = call(F.d2, args, '2d:27');
      if (measureCount > 8192) { measures = {}; measureCount = 0; }
      measures[key] = m;
      measureCount += 1;
      return copy(m);
    }
    case 8:
      if (args[4] < 0) throw new RangeError('arc: 半径不能为负（IndexSizeError）');
      rec(F.d2, args);
      return undefined;
    case 13:
      if (args[4] < 0 || args[5] < 0) throw new RangeError('ellipse: 半径不能为负（IndexSizeError）');
      rec(F.d2, args);
      return undefined;
    case 45: case 48: case 49: case 50: case 51: return call(F.d2, args, '2d:' + op);
    default: rec(F.d2, args); return undefined;
    }
  };

  // Images and fonts.
  var nextImage = 1;
  g.__game_img_new = function () { g.__wgrRecord(F.imgNew, [], false); return nextImage++; };
  g.__game_img_free = function () { rec(F.imgFree, arguments); };
  g.__game_img_src = function (id, src) {
    src = String(src);
    if (src.slice(0, 5).toLowerCase() !== 'blob:') { g.__wgrRecord(F.imgSrc, [id, src], false); return; }
    N.fetch(src).then(function (r) { return r.arrayBuffer(); }).then(function (b) {
      g.__wgrRecord(F.imgSrc, [id, 'data:application/octet-stream;base64,' + g.__wgB64Encode(b)], false);
    }, function () { g.__wgrRecord(F.imgSrc, [id, ''], false); });
  };
  g.__game_load_font = function () { return call(F.loadFont, arguments, '__game_load_font'); };
  g.__game_text_line_height = function (argText) {
    var k = String(argText);
    if (k in lineHeights) return lineHeights[k];
    return (lineHeights[k] = call(F.lineHeight, arguments, '__game_text_line_height'));
  };

  // Engines that make canvases and images through the document get game ones.
  var createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (tag) {
    var t = String(tag).toLowerCase();
    if (t === 'canvas' && g.wx && g.wx.createCanvas) return g.wx.createCanvas();
    if (t === 'img' && g.wx && g.wx.createImage) return g.wx.createImage();
    return createElement.apply(this, arguments);
  };
  ['appendChild', 'removeChild', 'insertBefore', 'replaceChild'].forEach(function (m) {
    var original = Node.prototype[m];
    Node.prototype[m] = function (child) {
      if (!(child instanceof Node)) return child;
      return original.apply(this, arguments);
    };
  });
})();
