// The older canvas API: wx.createCanvasContext records drawing calls as JSON actions and sends
// them to the engine as one batch per draw().
var __canvasContexts = {};

function __oldGradient(kind, args) {
  return {
    __stops: [],
    __grad: { kind: kind, args: args },
    addColorStop: function (offset, color) {
      this.__stops.push([Number(offset), String(color)]);
      this.__stops.sort(function (a, b) { return a[0] - b[0]; });
    }
  };
}

function __canvasStyleAction(kind, value) {
  if (value && typeof value === 'object' && value.__grad) {
    return { type: 'set' + kind + 'Gradient', kind: value.__grad.kind, args: value.__grad.args, stops: value.__stops };
  }
  if (value && typeof value === 'object' && value.__pattern) {
    return { type: 'set' + kind + 'Pattern', src: value.__pattern.src, repetition: value.__pattern.repetition };
  }
  return { type: 'set' + kind + 'Style', color: value };
}

// The canvas draws local pictures only; a network address given straight to drawImage draws
// nothing, which is easy to miss, so say so once per address.
var __canvasRemoteWarned = {};
function __canvasWarnRemote(api, src) {
  if (typeof src !== 'string' || !/^https?:\/\//i.test(src) || __canvasRemoteWarned[src]) return;
  __canvasRemoteWarned[src] = true;
  if (typeof console !== 'undefined' && console.warn) {
    console.warn('[canvas] ' + api + ' 不能直接绘制网络图片，请先用 wx.downloadFile 或 wx.getImageInfo 下载到本地：' + src);
  }
}

function __canvasFontPx(text) {
  var m = /(\d+(?:\.\d+)?)px/.exec(String(text));
  return m ? Number(m[1]) : null;
}

var __CANVAS_PROPS = {
  fillStyle: '#000000', strokeStyle: '#000000', shadowOffsetX: 0, shadowOffsetY: 0, shadowBlur: 0,
  shadowColor: 'rgba(0,0,0,0)', lineWidth: 1, lineCap: 'butt', lineJoin: 'miter', miterLimit: 10,
  lineDashOffset: 0, font: '10px sans-serif', globalAlpha: 1, globalCompositeOperation: 'source-over'
};

function __OldCanvasContext(canvasId) {
  this._canvasId = canvasId;
  this._commands = [];
  this._fontSize = 10;
  this._props = {};
  for (var k in __CANVAS_PROPS) this._props[k] = __CANVAS_PROPS[k];
}

(function () {
  var P = __OldCanvasContext.prototype;
  function rec(ctx, action) { ctx._commands.push(action); return ctx; }
  P.setFillStyle = function (c) { return rec(this, __canvasStyleAction('Fill', c)); };
  P.setStrokeStyle = function (c) { return rec(this, __canvasStyleAction('Stroke', c)); };
  P.setShadow = function (x, y, blur, color) {
    return rec(this, { type: 'setShadow', offsetX: x || 0, offsetY: y || 0, blur: blur || 0, color: color || '#000000' });
  };
  P.setGlobalCompositeOperation = function (op) { return rec(this, { type: 'setComposite', op: String(op) }); };
  P.setLineWidth = function (w) { return rec(this, { type: 'setLineWidth', width: w }); };
  P.setLineCap = function (c) { return rec(this, { type: 'setLineCap', cap: c }); };
  P.setLineJoin = function (j) { return rec(this, { type: 'setLineJoin', join: j }); };
  P.setFontSize = function (s) {
    var n = Number(s);
    this._fontSize = n && n === n ? n : 10;
    // A size read from page data is often a numeric text ('14'): the engine takes only numbers,
    // and measureText above already measures at that size.
    var numeric = typeof s === 'string' && s.trim() !== '' && isFinite(n);
    return rec(this, { type: 'setFontSize', size: numeric ? n : s });
  };
  P.setFont = function (font) {
    var px = __canvasFontPx(font);
    if (px === null) return this;
    this._fontSize = px;
    return rec(this, { type: 'setFontSize', size: px });
  };
  P.setTextAlign = function (a) { return rec(this, { type: 'setTextAlign', align: a }); };
  P.setTextBaseline = function (b) { return rec(this, { type: 'setTextBaseline', baseline: b }); };
  P.setGlobalAlpha = function (a) { return rec(this, { type: 'setGlobalAlpha', alpha: a }); };
  ['fillRect', 'strokeRect', 'clearRect', 'rect'].forEach(function (name) {
    P[name] = function (x, y, w, h) { return rec(this, { type: name, x: x, y: y, width: w, height: h }); };
  });
  ['beginPath', 'closePath', 'fill', 'stroke', 'save', 'restore', 'clip'].forEach(function (name) {
    P[name] = function () { return rec(this, { type: name }); };
  });
  P.moveTo = function (x, y) { return rec(this, { type: 'moveTo', x: x, y: y }); };
  P.lineTo = function (x, y) { return rec(this, { type: 'lineTo', x: x, y: y }); };
  P.arc = function (x, y, r, s, e, cc) {
    return rec(this, { type: 'arc', x: x, y: y, r: r, sAngle: s, eAngle: e, counterclockwise: cc || false });
  };
  P.arcTo = function (x1, y1, x2, y2, r) { return rec(this, { type: 'arcTo', x1: x1, y1: y1, x2: x2, y2: y2, r: r }); };
  P.quadraticCurveTo = function (cpx, cpy, x, y) { return rec(this, { type: 'quadraticCurveTo', cpx: cpx, cpy: cpy, x: x, y: y }); };
  P.bezierCurveTo = function (a, b, c, d, x, y) {
    return rec(this, { type: 'bezierCurveTo', cp1x: a, cp1y: b, cp2x: c, cp2y: d, x: x, y: y });
  };
  // Labels are often numbers (a price, a count, a percentage): the engine draws only texts.
  function label(text) { return text === undefined || text === null ? text : String(text); }
  P.fillText = function (text, x, y, maxWidth) { return rec(this, { type: 'fillText', text: label(text), x: x, y: y, maxWidth: maxWidth }); };
  P.strokeText = function (text, x, y, maxWidth) { return rec(this, { type: 'strokeText', text: label(text), x: x, y: y, maxWidth: maxWidth }); };
  P.drawImage = function (src, a, b, c, d, e, f, g, h) {
    __canvasWarnRemote('drawImage', src);
    var n = arguments.length;
    if (n <= 3) return rec(this, { type: 'drawImage', src: src, dx: a, dy: b });
    if (n <= 5) return rec(this, { type: 'drawImage', src: src, dx: a, dy: b, dWidth: c, dHeight: d });
    return rec(this, { type: 'drawImage', src: src, sx: a, sy: b, sWidth: c, sHeight: d, dx: e, dy: f, dWidth: g, dHeight: h });
  };
  P.translate = function (x, y) { return rec(this, { type: 'translate', x: x, y: y }); };
  P.rotate = function (a) { return rec(this, { type: 'rotate', angle: a }); };
  P.scale = function (sx, sy) { return rec(this, { type: 'scale', scaleX: sx, scaleY: sy }); };
  P.setLineDash = function (pattern, offset) {
    return rec(this, { type: 'setLineDash', segments: (pattern || []).map(Number), offset: Number(offset) || 0 });
  };
  P.setMiterLimit = function (v) { return rec(this, { type: 'setMiterLimit', limit: Number(v) }); };
  P.setTransform = function (a, b, c, d, e, f) {
    return rec(this, { type: 'setTransform', a: a, b: b, c: c, d: d, e: e, f: f, pre: [1, 1] });
  };
  P.transform = function (a, b, c, d, e, f) { return rec(this, { type: 'transform', a: a, b: b, c: c, d: d, e: e, f: f }); };
  P.createLinearGradient = function (x0, y0, x1, y1) { return __oldGradient('linear', [x0, y0, x1, y1]); };
  P.createCircularGradient = function (x, y, r) { return __oldGradient('radial', [x, y, 0, x, y, r]); };
  P.createPattern = function (image, repetition) {
    var src = image && typeof image === 'object' ? image.src : image;
    __canvasWarnRemote('createPattern', src);
    return { __pattern: { src: String(src || ''), repetition: repetition == null ? 'repeat' : repetition } };
  };
  P.measureText = function (text) {
    var t = text === undefined || text === null ? '' : String(text);
    var w = typeof __native_measure_text === 'function' ? Number(__native_measure_text(String(this._fontSize || 10), t)) : 0;
    return { width: w || 0 };
  };
  P.draw = function (reserve, callback) {
    if (typeof reserve === 'function') { callback = reserve; reserve = false; }
    var batch = [{ type: '__draw', reserve: reserve === true }].concat(this._commands);
    this._commands = [];
    for (var k in __CANVAS_PROPS) this._props[k] = __CANVAS_PROPS[k];
    this._fontSize = 10;
    var id = this._canvasId;
    if (typeof __native_canvas_draw === 'function') __native_canvas_draw(id, JSON.stringify(batch));
    if (typeof callback === 'function') {
      setTimeout(function () {
        if (typeof __native_canvas_read === 'function') __native_canvas_read(String(id), '0', '0', '0', '0', '[1,1]');
        callback();
      }, 0);
    }
  };
  function prop(name, record) {
    Object.defineProperty(P, name, {
      get: function () { return this._props[name]; },
      set: function (v) { this._props[name] = v; record(this, v); },
      configurable: true
    });
  }
  prop('fillStyle', function (c, v) { c.setFillStyle(v); });
  prop('strokeStyle', function (c, v) { c.setStrokeStyle(v); });
  ['shadowOffsetX', 'shadowOffsetY', 'shadowBlur', 'shadowColor'].forEach(function (name) {
    prop(name, function (c) { c.setShadow(c._props.shadowOffsetX, c._props.shadowOffsetY, c._props.shadowBlur, c._props.shadowColor); });
  });
  prop('lineWidth', function (c, v) { c.setLineWidth(Number(v)); });
  prop('lineCap', function (c, v) { c.setLineCap(String(v)); });
  prop('lineJoin', function (c, v) { c.setLineJoin(String(v)); });
  prop('miterLimit', function (c, v) { c.setMiterLimit(v); });
  prop('lineDashOffset', function (c, v) { rec(c, { type: 'setLineDashOffset', offset: Number(v) || 0 }); });
  prop('font', function (c, v) { c.setFont(v); });
  prop('globalAlpha', function (c, v) { c.setGlobalAlpha(Number(v)); });
  prop('globalCompositeOperation', function (c, v) { c.setGlobalCompositeOperation(v); });
})();

wx.createCanvasContext = function (canvasId) {
  var ctx = new __OldCanvasContext(canvasId);
  __canvasContexts[canvasId] = ctx;
  return ctx;
};
