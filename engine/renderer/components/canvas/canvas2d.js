// The canvas of type="2d" elements: node objects, their property-style rendering context, path
// and image objects, and the export functions for both canvas kinds. Everything recorded in
// one synchronous run of script reaches the engine as one batch, in a microtask.
var __c2dNodes = {};

function __c2dState() {
  return {
    fillStyle: '#000000', strokeStyle: '#000000', lineWidth: 1, lineCap: 'butt', lineJoin: 'miter',
    font: '10px sans-serif', textAlign: 'start', textBaseline: 'alphabetic', globalAlpha: 1,
    globalCompositeOperation: 'source-over', shadowBlur: 0, shadowColor: 'rgba(0, 0, 0, 0)',
    shadowOffsetX: 0, shadowOffsetY: 0, imageSmoothingEnabled: true, __mtx: [1, 0, 0, 1, 0, 0]
  };
}

function __c2dMul(m, n) {
  return [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]];
}

function __c2dSource(image) {
  // A canvas (an off-screen one or another 2d element) is drawn from a picture of its backing
  // at its pixel size, taken after everything drawn on it so far has run.
  if (image instanceof __C2dNode) return image._w && image._h ? image.toDataURL() : '';
  if (image && typeof image === 'object') return image._path || image.src || image._src || '';
  return image === undefined || image === null ? '' : String(image);
}

function __c2dFontPx(text) {
  var m = /(\d+(?:\.\d+)?)px/.exec(String(text));
  return m ? Number(m[1]) : null;
}

function __c2dGradient(kind, args) {
  return {
    __stops: [],
    __grad: { kind: kind, args: args },
    addColorStop: function (offset, color) {
      this.__stops.push([Number(offset), String(color)]);
      this.__stops.sort(function (a, b) { return a[0] - b[0]; });
    }
  };
}

// The four corner radii of roundRect(): a number or a list of one to four numbers or {x, y}.
function __c2dRadii(radii) {
  var list = Array.isArray(radii) ? radii : [radii === undefined ? 0 : radii];
  var r = list.map(function (v) { return v && typeof v === 'object' ? Number(v.x) : Number(v); });
  if (r.length === 0 || r.length > 4) {
    throw new RangeError("Failed to execute 'roundRect': " + r.length + ' radii provided. Between one and four radii are necessary.');
  }
  for (var i = 0; i < r.length; i++) {
    if (!isFinite(r[i])) return null;
    if (r[i] < 0) throw new RangeError("Failed to execute 'roundRect': Radius value is negative.");
  }
  if (r.length === 1) return [r[0], r[0], r[0], r[0]];
  if (r.length === 2) return [r[0], r[1], r[0], r[1]];
  if (r.length === 3) return [r[0], r[1], r[2], r[1]];
  return r;
}

function __c2dPathMethods(target, push) {
  target.moveTo = function (x, y) { push({ type: 'moveTo', x: x, y: y }); };
  target.lineTo = function (x, y) { push({ type: 'lineTo', x: x, y: y }); };
  target.rect = function (x, y, w, h) { push({ type: 'rect', x: x, y: y, width: w, height: h }); };
  target.arc = function (x, y, r, s, e, ccw) {
    push({ type: 'arc', x: x, y: y, r: r, sAngle: s, eAngle: e, counterclockwise: ccw ? true : false });
  };
  target.arcTo = function (x1, y1, x2, y2, r) { push({ type: 'arcTo', x1: x1, y1: y1, x2: x2, y2: y2, r: r }); };
  target.ellipse = function (x, y, rx, ry, rot, s, e, ccw) {
    push({ type: 'ellipse', x: x, y: y, rx: rx, ry: ry, rotation: rot || 0, sAngle: s, eAngle: e, counterclockwise: ccw ? true : false });
  };
  target.quadraticCurveTo = function (cpx, cpy, x, y) { push({ type: 'quadraticCurveTo', cpx: cpx, cpy: cpy, x: x, y: y }); };
  target.bezierCurveTo = function (a, b, c, d, x, y) {
    push({ type: 'bezierCurveTo', cp1x: a, cp1y: b, cp2x: c, cp2y: d, x: x, y: y });
  };
  target.closePath = function () { push({ type: 'closePath' }); };
  target.roundRect = function (x, y, w, h, radii) {
    var r = __c2dRadii(radii);
    if (r) push({ type: 'roundRect', x: x, y: y, width: w, height: h, radii: r });
  };
}

function __C2dPath(from) {
  this.__cmds = from && from.__cmds ? from.__cmds.slice() : [];
  var self = this;
  __c2dPathMethods(this, function (a) { self.__cmds.push(a); });
  this.addPath = function (other) { if (other && other.__cmds) self.__cmds = self.__cmds.concat(other.__cmds); };
}

function __C2dContext(node) {
  this._node = node;
  this.st = __c2dState();
  this.miterLimit_ = 10;
  this.lineDashOffset_ = 0;
  this._dash = [];
  this.canvas = node;
  var self = this;
  __c2dPathMethods(this, function (a) { node._record(a); });
  void self;
}

(function () {
  var P = __C2dContext.prototype;
  function rec(ctx, a) { ctx._node._record(a); }
  function styleAction(kind, v) {
    if (v && typeof v === 'object' && v.__grad) return { type: 'set' + kind + 'Gradient', kind: v.__grad.kind, args: v.__grad.args, stops: v.__stops };
    if (v && typeof v === 'object' && v.__pattern) return { type: 'set' + kind + 'Pattern', src: v.__pattern.src, repetition: v.__pattern.repetition };
    var color = v && typeof v === 'object' && v.__stops ? (v.__stops.length ? v.__stops[0][1] : '#000000') : String(v);
    return { type: 'set' + kind + 'Style', color: color };
  }
  function shadow(ctx) {
    var s = ctx.st;
    rec(ctx, { type: 'setShadow2d', blur: Number(s.shadowBlur) || 0, color: String(s.shadowColor || 'rgba(0,0,0,0)'),
      offsetX: Number(s.shadowOffsetX) || 0, offsetY: Number(s.shadowOffsetY) || 0 });
  }
  var props = {
    fillStyle: function (c, v) { rec(c, styleAction('Fill', v)); },
    strokeStyle: function (c, v) { rec(c, styleAction('Stroke', v)); },
    lineWidth: function (c, v) { rec(c, { type: 'setLineWidth', width: Number(v) }); },
    lineCap: function (c, v) { rec(c, { type: 'setLineCap', cap: String(v) }); },
    lineJoin: function (c, v) { rec(c, { type: 'setLineJoin', join: String(v) }); },
    font: function (c, v) { var px = __c2dFontPx(v); if (px !== null) rec(c, { type: 'setFontSize', size: px }); },
    textAlign: function (c, v) { rec(c, { type: 'setTextAlign', align: String(v) }); },
    textBaseline: function (c, v) { rec(c, { type: 'setTextBaseline', baseline: String(v) }); },
    globalAlpha: function (c, v) { rec(c, { type: 'setGlobalAlpha', alpha: Number(v) }); },
    globalCompositeOperation: function (c, v) { rec(c, { type: 'setComposite', op: String(v) }); },
    shadowBlur: shadow, shadowColor: shadow, shadowOffsetX: shadow, shadowOffsetY: shadow
  };
  Object.keys(props).forEach(function (name) {
    Object.defineProperty(P, name, {
      get: function () { return this.st[name]; },
      set: function (v) { this.st[name] = v; props[name](this, v); },
      configurable: true
    });
  });
  // Saved and restored with the state; each drawImage carries it.
  Object.defineProperty(P, 'imageSmoothingEnabled', {
    get: function () { return this.st.imageSmoothingEnabled; },
    set: function (v) { this.st.imageSmoothingEnabled = !!v; },
    configurable: true
  });
  Object.defineProperty(P, 'miterLimit', {
    get: function () { return this.miterLimit_; },
    set: function (v) { this.miterLimit_ = Number(v); rec(this, { type: 'setMiterLimit', limit: Number(v) }); }
  });
  Object.defineProperty(P, 'lineDashOffset', {
    get: function () { return this.lineDashOffset_; },
    set: function (v) { this.lineDashOffset_ = Number(v) || 0; rec(this, { type: 'setLineDashOffset', offset: this.lineDashOffset_ }); }
  });
  ['fillRect', 'strokeRect', 'clearRect'].forEach(function (name) {
    P[name] = function (x, y, w, h) { rec(this, { type: name, x: x, y: y, width: w, height: h }); };
  });
  P.beginPath = function () { rec(this, { type: 'beginPath' }); };
  function withPath(ctx, args, type) {
    var path = args[0] && args[0].__cmds ? args[0] : null;
    var rule = path ? args[1] : args[0];
    if (path) { rec(ctx, { type: 'beginPath' }); path.__cmds.forEach(function (a) { rec(ctx, a); }); }
    var a = { type: type };
    if (type !== 'stroke' && rule === 'evenodd') a.rule = 'evenodd';
    rec(ctx, a);
  }
  P.fill = function () { withPath(this, arguments, 'fill'); };
  P.stroke = function () { withPath(this, arguments, 'stroke'); };
  P.clip = function () { withPath(this, arguments, 'clip'); };
  P.fillText = function (t, x, y, mw) { rec(this, { type: 'fillText', text: String(t), x: x, y: y, maxWidth: mw }); };
  P.strokeText = function (t, x, y, mw) { rec(this, { type: 'strokeText', text: String(t), x: x, y: y, maxWidth: mw }); };
  P.drawImage = function (image, a, b, c, d, e, f, g, h) {
    var src = __c2dSource(image);
    if (!src) return;
    // An image object still loading from the network is not this slip: only a bare address.
    if (typeof image === 'string' && typeof __canvasWarnRemote === 'function') __canvasWarnRemote('drawImage', src);
    var n = arguments.length;
    var action;
    if (n <= 3) action = { type: 'drawImage', src: src, dx: a, dy: b };
    else if (n <= 5) action = { type: 'drawImage', src: src, dx: a, dy: b, dWidth: c, dHeight: d };
    else action = { type: 'drawImage', src: src, sx: a, sy: b, sWidth: c, sHeight: d, dx: e, dy: f, dWidth: g, dHeight: h };
    if (!this.st.imageSmoothingEnabled) action.smoothing = false;
    rec(this, action);
  };
  P.translate = function (x, y) {
    this.st.__mtx = __c2dMul(this.st.__mtx, [1, 0, 0, 1, Number(x) || 0, Number(y) || 0]);
    rec(this, { type: 'translate', x: x, y: y });
  };
  P.rotate = function (t) {
    var c = Math.cos(t), s = Math.sin(t);
    this.st.__mtx = __c2dMul(this.st.__mtx, [c, s, -s, c, 0, 0]);
    rec(this, { type: 'rotate', angle: t });
  };
  P.scale = function (x, y) {
    if (y === undefined) y = x;
    this.st.__mtx = __c2dMul(this.st.__mtx, [x, 0, 0, y, 0, 0]);
    rec(this, { type: 'scale', scaleX: x, scaleY: y });
  };
  P.transform = function (a, b, c, d, e, f) {
    this.st.__mtx = __c2dMul(this.st.__mtx, [a, b, c, d, e, f]);
    rec(this, { type: 'transform', a: a, b: b, c: c, d: d, e: e, f: f });
  };
  P.setTransform = function (a, b, c, d, e, f) {
    if (a && typeof a === 'object') { b = a.b; c = a.c; d = a.d; e = a.e; f = a.f; a = a.a; }
    if (a === undefined) { a = 1; b = 0; c = 0; d = 1; e = 0; f = 0; }
    this.st.__mtx = [Number(a), Number(b), Number(c), Number(d), Number(e), Number(f)];
    rec(this, { type: 'setTransform', a: a, b: b, c: c, d: d, e: e, f: f, pre: this._node._pre() });
  };
  P.resetTransform = function () { this.setTransform(1, 0, 0, 1, 0, 0); };
  P.getTransform = function () {
    var m = this.st.__mtx;
    return { a: m[0], b: m[1], c: m[2], d: m[3], e: m[4], f: m[5], is2D: true,
      isIdentity: m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && m[4] === 0 && m[5] === 0 };
  };
  P.setLineDash = function (segments) {
    var v = (segments || []).map(Number);
    for (var i = 0; i < v.length; i++) if (!isFinite(v[i]) || v[i] < 0) return;
    if (v.length % 2) v = v.concat(v);
    this._dash = v;
    rec(this, { type: 'setLineDash', segments: v });
  };
  P.getLineDash = function () { return this._dash.slice(); };
  P.save = function () {
    var copy = {};
    for (var k in this.st) copy[k] = k === '__mtx' ? this.st[k].slice() : this.st[k];
    this._node._stack.push(copy);
    rec(this, { type: 'save' });
  };
  P.restore = function () {
    if (this._node._stack.length) this.st = this._node._stack.pop();
    rec(this, { type: 'restore' });
  };
  P.createLinearGradient = function (x0, y0, x1, y1) { return __c2dGradient('linear', [x0, y0, x1, y1]); };
  P.createRadialGradient = function (x0, y0, r0, x1, y1, r1) { return __c2dGradient('radial', [x0, y0, r0, x1, y1, r1]); };
  P.createConicGradient = function (a, x, y) { return __c2dGradient('conic', [a, x, y]); };
  P.createPattern = function (image, repetition) {
    var src = __c2dSource(image);
    if (!src) return null;
    return { __pattern: { src: src, repetition: repetition == null ? 'repeat' : String(repetition) } };
  };
  P.createImageData = function (w, h) {
    if (w && typeof w === 'object') { h = w.height; w = w.width; }
    return { width: w, height: h, data: new Uint8ClampedArray(Math.max(0, w * h * 4) || 0) };
  };
  P.measureText = function (text) {
    var size = __c2dFontPx(this.st.font);
    if (size === null) size = 10;
    var w = typeof __native_measure_text === 'function' ? Number(__native_measure_text(String(size), String(text))) || 0 : 0;
    return { width: w, actualBoundingBoxLeft: 0, actualBoundingBoxRight: w, actualBoundingBoxAscent: 0.8 * size,
      actualBoundingBoxDescent: 0.2 * size, fontBoundingBoxAscent: 0.88 * size, fontBoundingBoxDescent: 0.12 * size };
  };
  P.getImageData = function (x, y, w, h) {
    // Whole pixels, as a browser reads them: sizes worked out from rpx and the pixel ratio
    // are often fractional.
    x = Math.trunc(Number(x)) || 0; y = Math.trunc(Number(y)) || 0;
    w = Math.trunc(Number(w)) || 0; h = Math.trunc(Number(h)) || 0;
    var node = this._node;
    node._flush();
    var b64 = typeof __native_canvas_read === 'function'
      ? __native_canvas_read(node._key, String(x), String(y), String(w), String(h), JSON.stringify(node._pre())) : '';
    var bytes = new Uint8ClampedArray(b64 ? __b64decode(b64) : new ArrayBuffer(0));
    if (bytes.length !== w * h * 4) bytes = new Uint8ClampedArray(Math.max(0, w * h * 4) || 0);
    return { width: w, height: h, data: bytes };
  };
  P.putImageData = function (imageData, dx, dy) {
    if (!imageData || !imageData.data) return;
    rec(this, { type: 'putImageData', b64: __b64encode(__c2dPixels(imageData.data)), w: imageData.width,
      h: imageData.height, dx: dx, dy: dy, pre: this._node._pre() });
  };
  function hit(ctx, args, stroke) {
    var path = args[0] && args[0].__cmds ? args[0] : null;
    var rest = path ? Array.prototype.slice.call(args, 1) : Array.prototype.slice.call(args);
    var node = ctx._node;
    node._flush();
    if (typeof __native_canvas_hit !== 'function') return false;
    return __native_canvas_hit(node._key, JSON.stringify({ x: rest[0], y: rest[1], stroke: stroke,
      rule: rest[2] === 'evenodd' ? 'evenodd' : 'nonzero', path: path ? path.__cmds : null, pre: node._pre() })) === 'true';
  }
  P.isPointInPath = function () { return hit(this, arguments, false); };
  P.isPointInStroke = function () { return hit(this, arguments, true); };
})();

function __C2dNode(info) {
  var id = String(info.id);
  this._key = '2d#' + id;
  this._css = [Number(info.width), Number(info.height)];
  var w = Math.round(Number(info.width)), h = Math.round(Number(info.height));
  this._w = w > 0 ? w : 300;
  this._h = h > 0 ? h : 150;
  this._pending = [];
  this._stack = [];
  this._ctx = null;
  this._queued = false;
  this._fresh = true;
}

(function () {
  var P = __C2dNode.prototype;
  P._pre = function () { return [this._css[0] / (this._w || 1), this._css[1] / (this._h || 1)]; };
  P._queue = function () {
    if (this._queued) return;
    this._queued = true;
    var self = this;
    Promise.resolve().then(function () { self._flush(); });
  };
  P._record = function (a) { this._pending.push(a); this._queue(); };
  P._flush = function () {
    this._queued = false;
    var list = this._pending;
    this._pending = [];
    if (this._fresh) {
      this._fresh = false;
      // The engine's context starts with a middle baseline; a 2d context starts alphabetic.
      list = [{ type: '__reset' }, { type: 'scale', scaleX: this._css[0] / (this._w || 1), scaleY: this._css[1] / (this._h || 1) },
        { type: 'setTextBaseline', baseline: 'alphabetic' }].concat(list);
    }
    if (list.length && typeof __native_canvas_draw === 'function') __native_canvas_draw(this._key, JSON.stringify(list));
  };
  P._reset = function () {
    this._pending = [];
    this._stack = [];
    this._fresh = true;
    if (this._ctx) { this._ctx.st = __c2dState(); }
    this._queue();
  };
  Object.defineProperty(P, 'width', {
    get: function () { return this._w; },
    set: function (v) { this._w = Math.max(0, Math.floor(Number(v) || 0)); this._reset(); }
  });
  Object.defineProperty(P, 'height', {
    get: function () { return this._h; },
    set: function (v) { this._h = Math.max(0, Math.floor(Number(v) || 0)); this._reset(); }
  });
  P.getContext = function (kind) {
    if (kind !== '2d') return null;
    if (!this._ctx) this._ctx = new __C2dContext(this);
    return this._ctx;
  };
  P.createPath2D = function (from) {
    if (!this._ctx) this.getContext('2d');
    return new __C2dPath(from);
  };
  P.createImage = function () {
    var img = { width: 0, height: 0, onload: null, onerror: null, complete: false, referrerPolicy: '', _src: '', _path: '', _seq: 0 };
    function settle(seq, path, reason) {
      // A newer src wins over a load still under way.
      if (seq !== img._seq) return;
      var info;
      if (path) {
        try { info = JSON.parse(typeof __native_canvas_image === 'function' ? __native_canvas_image(path) : '{"err":"load image fail"}'); }
        catch (e) { info = { err: String(e) }; }
      } else {
        info = { err: reason || 'load image fail' };
      }
      img.complete = true;
      if (info.err) {
        if (typeof img.onerror === 'function') img.onerror({ type: 'error', errMsg: info.err });
        return;
      }
      img.width = info.width; img.height = info.height; img._path = path;
      if (typeof img.onload === 'function') img.onload({ type: 'load' });
    }
    Object.defineProperty(img, 'src', {
      get: function () { return img._src; },
      set: function (v) {
        var src = v === undefined || v === null ? '' : String(v);
        var seq = ++img._seq;
        img._src = src; img._path = ''; img.complete = false; img.width = 0; img.height = 0;
        if (!src) { setTimeout(function () { settle(seq, '', 'empty src'); }, 0); return; }
        // Avatars and covers come from the network: they are drawn from the downloaded file.
        if (/^https?:\/\//i.test(src) && typeof wx.downloadFile === 'function') {
          wx.downloadFile({
            url: src,
            success: function (r) {
              if (r.statusCode >= 400) settle(seq, '', 'http ' + r.statusCode);
              else settle(seq, r.tempFilePath, '');
            },
            fail: function (r) { settle(seq, '', r && r.errMsg); }
          });
          return;
        }
        setTimeout(function () { settle(seq, src, ''); }, 0);
      }
    });
    return img;
  };
  P.requestAnimationFrame = function (cb) { return setTimeout(function () { cb(Date.now()); }, 16); };
  P.cancelAnimationFrame = function (id) { clearTimeout(id); };
  P.toDataURL = function (type, quality) {
    this._flush();
    if (typeof __native_canvas_encode !== 'function') return 'data:,';
    var jpeg = /jpe?g/.test(String(type));
    return __native_canvas_encode(this._key, jpeg ? 'jpeg' : 'png', quality === undefined ? '0.92' : String(quality),
      JSON.stringify({ pre: this._pre() }));
  };
})();

// A page canvas found by a query is sized now, at the CSS size the query answered, rather
// than at its first paint: one parked outside the painted band (a poster drawn only to be
// exported) is never painted.
function __c2dSizePageCanvas(key, info) {
  var w = Math.round(Number(info.width)), h = Math.round(Number(info.height));
  if (info.kind !== 'canvas' || !info.id || !(w > 0) || !(h > 0) || typeof __native_canvas_offscreen !== 'function') return;
  var ratio = typeof wx.getSystemInfoSync === 'function' ? Number(wx.getSystemInfoSync().pixelRatio) : 1;
  __native_canvas_offscreen(key, String(w), String(h), String(ratio));
}

function __canvas2dNode(info) {
  var key = '2d#' + String(info.id);
  var node = __c2dNodes[key];
  __c2dSizePageCanvas(key, info);
  if (node) { node._css = [Number(info.width), Number(info.height)]; return node; }
  node = new __C2dNode(info);
  __c2dNodes[key] = node;
  node._queue();
  return node;
}

// Pixel data as bytes: older code builds it as a plain array of numbers.
function __c2dPixels(data) {
  if (!data || ArrayBuffer.isView(data) || data instanceof ArrayBuffer) return data;
  return typeof data.length === 'number' ? new Uint8ClampedArray(data) : data;
}

function __canvasTarget(o) {
  if (o && o.canvas && o.canvas._key) { o.canvas._flush(); return { key: o.canvas._key, pre: o.canvas._pre(), node: o.canvas }; }
  return { key: String((o && o.canvasId) || ''), pre: [1, 1], node: null };
}

function __canvasFinish(api, o, result) {
  var ok = !result.err;
  var out = {};
  for (var k in result) if (k !== 'err') out[k] = result[k];
  out.errMsg = api + (ok ? ':ok' : ':fail ' + (result.err || ''));
  if (!o || (typeof o.success !== 'function' && typeof o.fail !== 'function' && typeof o.complete !== 'function')) {
    return new Promise(function (resolve, reject) { setTimeout(function () { (ok ? resolve : reject)(out); }, 0); });
  }
  setTimeout(function () {
    if (ok && typeof o.success === 'function') o.success(out);
    if (!ok && typeof o.fail === 'function') o.fail(out);
    if (typeof o.complete === 'function') o.complete(out);
  }, 0);
}

function __canvasExists(key) {
  return typeof __native_canvas_encode === 'function'
    && __native_canvas_encode(key, 'png', '1', '{}') !== 'data:,';
}

wx.canvasToTempFilePath = function (o) {
  o = o || {};
  var t = __canvasTarget(o);
  var result;
  try {
    result = JSON.parse(__native_canvas_save(t.key, JSON.stringify({ x: o.x || 0, y: o.y || 0, width: o.width || 0,
      height: o.height || 0, destWidth: o.destWidth || 0, destHeight: o.destHeight || 0, fileType: o.fileType || 'png',
      quality: o.quality === undefined ? 1 : o.quality, pre: t.pre })));
  } catch (e) { result = { err: String(e) }; }
  return __canvasFinish('canvasToTempFilePath', o, result);
};

wx.canvasGetImageData = function (o) {
  o = o || {};
  var t = __canvasTarget(o);
  if (!__canvasExists(t.key)) return __canvasFinish('canvasGetImageData', o, { err: 'canvas not found' });
  var whole = function (v) { return Math.trunc(Number(v)) || 0; };
  var w = whole(o.width), h = whole(o.height);
  var b64 = __native_canvas_read(t.key, String(whole(o.x)), String(whole(o.y)), String(w), String(h), JSON.stringify(t.pre));
  return __canvasFinish('canvasGetImageData', o, { width: w, height: h, data: new Uint8ClampedArray(b64 ? __b64decode(b64) : new ArrayBuffer(0)) });
};

wx.canvasPutImageData = function (o) {
  o = o || {};
  var t = __canvasTarget(o);
  if (!__canvasExists(t.key)) return __canvasFinish('canvasPutImageData', o, { err: 'canvas not found' });
  var data = __c2dPixels(o.data);
  var length = data ? (data.byteLength !== undefined ? data.byteLength : data.length) : 0;
  if (!data || length !== (o.width || 0) * (o.height || 0) * 4) return __canvasFinish('canvasPutImageData', o, { err: 'data length' });
  if (typeof __native_canvas_draw === 'function') {
    __native_canvas_draw(t.key, JSON.stringify([{ type: 'putImageData', b64: __b64encode(data), w: o.width, h: o.height,
      dx: o.x || 0, dy: o.y || 0, pre: t.pre }]));
  }
  return __canvasFinish('canvasPutImageData', o, {});
};
