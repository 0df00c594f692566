// The mini-game canvases: wx.createCanvas, the canvas object, its 2D context over the
// "__game_2d" native (one call per drawing call, pixels written when it returns), Path2D
// recordings and image data.
(function () {
  var g = globalThis;
  // The API object when the game has one (a tt-profile runtime has none named wx).
  var wx = g.wx;
  var N = typeof g.__game_2d === 'function' ? g.__game_2d : function () {
    throw new Error('__game_2d 未注册（不在小游戏实例里）');
  };

  function domErr(name, message) {
    var e = new Error(message);
    e.name = name;
    return e;
  }
  g.__gameDomErr = domErr;

  function fin(v) { return typeof v === 'number' && isFinite(v); }

  var NAMED = {
    black: '#000000', white: '#ffffff', red: '#ff0000', green: '#008000', blue: '#0000ff',
    yellow: '#ffff00', gray: '#808080', grey: '#808080', orange: '#ffa500', purple: '#800080',
    transparent: 'rgba(0, 0, 0, 0)'
  };
  function hex2(n) { var s = n.toString(16); return s.length < 2 ? '0' + s : s; }
  function clampByte(v) { return Math.max(0, Math.min(255, Math.round(v))); }
  function hsl2rgb(text) {
    var m = /^hsla?\((.*)\)$/.exec(text);
    if (!m) return text;
    var parts = m[1].split(/[\s,\/]+/).filter(function (p) { return p !== ''; });
    if (parts.length < 3) return text;
    var hp = parts[0], h;
    if (/turn$/.test(hp)) h = parseFloat(hp) * 360;
    else if (/rad$/.test(hp)) h = parseFloat(hp) * 180 / Math.PI;
    else h = parseFloat(hp);
    var s = Math.max(0, Math.min(1, parseFloat(parts[1]) / 100));
    var l = Math.max(0, Math.min(1, parseFloat(parts[2]) / 100));
    var a = 1;
    if (parts.length > 3) a = /%$/.test(parts[3]) ? parseFloat(parts[3]) / 100 : parseFloat(parts[3]);
    if (!isFinite(h) || !isFinite(s) || !isFinite(l) || !isFinite(a)) return text;
    h = ((h % 360) + 360) % 360 / 360;
    function f(n) {
      var k = (n + h * 12) % 12;
      return l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    }
    return 'rgba(' + Math.round(f(0) * 255) + ', ' + Math.round(f(8) * 255) + ', ' +
      Math.round(f(4) * 255) + ', ' + a + ')';
  }
  function normColor(v) {
    if (typeof v !== 'string') return v;
    var t = v.trim().toLowerCase();
    if (NAMED.hasOwnProperty(t)) return NAMED[t];
    var m;
    if ((m = /^#([0-9a-f]{3,4})$/.exec(t))) {
      var d = m[1];
      t = '#' + d.split('').map(function (c) { return c + c; }).join('');
    }
    if ((m = /^#([0-9a-f]{6})$/.exec(t))) return t;
    if ((m = /^#([0-9a-f]{6})([0-9a-f]{2})$/.exec(t))) {
      var alpha = parseInt(m[2], 16);
      if (alpha === 255) return '#' + m[1];
      var n = parseInt(m[1], 16);
      return 'rgba(' + (n >> 16 & 255) + ', ' + (n >> 8 & 255) + ', ' + (n & 255) + ', ' +
        Math.round(alpha / 255 * 1000) / 1000 + ')';
    }
    if (/^hsla?\(/.test(t)) t = hsl2rgb(t);
    if ((m = /^rgba?\((.*)\)$/.exec(t))) {
      var p = m[1].split(/[\s,\/]+/).filter(function (x) { return x !== ''; });
      if (p.length < 3) return v;
      // A channel may be a percentage of 255, as in CSS.
      var rgb = [0, 1, 2].map(function (i) {
        var n = parseFloat(p[i]);
        return clampByte(/%$/.test(p[i]) ? n * 255 / 100 : n);
      });
      if (rgb.some(function (x) { return !isFinite(x); })) return v;
      if (p.length < 4 || Number(p[3]) === 1)
        return '#' + hex2(rgb[0]) + hex2(rgb[1]) + hex2(rgb[2]);
      return 'rgba(' + rgb[0] + ', ' + rgb[1] + ', ' + rgb[2] + ', ' + p[3] + ')';
    }
    return v;
  }
  g.__gameNormColor = normColor;

  var COMPOSITE = ['source-over', 'source-in', 'source-out', 'source-atop', 'destination-over',
    'destination-in', 'destination-out', 'destination-atop', 'lighter', 'copy', 'xor',
    'multiply', 'screen', 'overlay', 'darken', 'lighten', 'color-dodge', 'color-burn',
    'hard-light', 'soft-light', 'difference', 'exclusion', 'hue', 'saturation', 'color',
    'luminosity'];
  var ALIGN = ['start', 'end', 'left', 'right', 'center'];
  var BASELINE = ['top', 'hanging', 'middle', 'alphabetic', 'ideographic', 'bottom'];

  function defaults() {
    return {
      fillStyle: '#000000', strokeStyle: '#000000', lineWidth: 1, lineCap: 'butt',
      lineJoin: 'miter', miterLimit: 10, lineDashOffset: 0, globalAlpha: 1,
      font: '10px sans-serif', textAlign: 'start', textBaseline: 'alphabetic',
      shadowBlur: 0, shadowColor: 'rgba(0, 0, 0, 0)', shadowOffsetX: 0, shadowOffsetY: 0,
      globalCompositeOperation: 'source-over'
    };
  }
  // What save() copies: the drawing state, image smoothing with it (it is not among the
  // defaults because a resize keeps it).
  var SAVED = Object.keys(defaults()).concat(['imageSmoothingEnabled']);

  function Gradient(id, kind, args) {
    this.__id = id;
    this.__kind = kind;
    this.__args = args;
    this.__stops = [];
  }
  Gradient.prototype.addColorStop = function (offset, color) {
    offset = Number(offset);
    if (!(offset >= 0 && offset <= 1)) throw domErr('IndexSizeError', 'addColorStop: offset 必须在 0~1');
    color = String(color);
    if (N(this.__id, 51, color) !== true)
      throw domErr('SyntaxError', 'addColorStop: 颜色无效（' + color + '）');
    this.__stops.push([offset, color]);
  };

  function Pattern(kind, id, repetition) {
    this.__kind = kind;
    this.__src = id;
    this.__repetition = repetition;
  }

  function Path2D(other) {
    this.__ops = [];
    if (other instanceof Path2D) this.__ops = other.__ops.slice();
  }
  ['moveTo', 'lineTo', 'rect', 'arc', 'arcTo', 'ellipse', 'quadraticCurveTo',
    'bezierCurveTo', 'closePath'].forEach(function (name) {
    Path2D.prototype[name] = function () {
      this.__ops.push([name, Array.prototype.slice.call(arguments)]);
    };
  });
  Path2D.prototype.addPath = function (other) {
    if (other instanceof Path2D) this.__ops = this.__ops.concat(other.__ops);
  };
  if (wx) wx.createPath2D = function () { return new Path2D(); };
  g.__GamePath2D = Path2D;

  function ImageData(w, h, data) {
    this.width = w;
    this.height = h;
    this.data = data || new Uint8ClampedArray(w * h * 4);
  }
  function makeImageData(w, h) {
    w = Math.floor(Math.abs(w));
    h = Math.floor(Math.abs(h));
    if (!(w > 0 && h > 0)) throw domErr('IndexSizeError', 'createImageData: 宽高必须为正数');
    return new ImageData(w, h);
  }
  if (wx) wx.createImageData = function (w, h) { return makeImageData(w, h); };

  function imageSource(image) {
    if (g.__GameImage && image instanceof g.__GameImage) return [1, image.__id];
    if (image instanceof GameCanvas) {
      if (image.__webgl && typeof g.__game_gl_sync === 'function') g.__game_gl_sync(image.__id);
      return [2, image.__id];
    }
    return null;
  }

  function mul(m, o) {
    return [m[0] * o[0] + m[2] * o[1], m[1] * o[0] + m[3] * o[1],
      m[0] * o[2] + m[2] * o[3], m[1] * o[2] + m[3] * o[3],
      m[0] * o[4] + m[2] * o[5] + m[4], m[1] * o[4] + m[3] * o[5] + m[5]];
  }

  function Context2D(canvas) {
    this.canvas = canvas;
    this.__id = canvas.__id;
    this.__warned = false;
    this.__reset(true);
  }
  var C = Context2D.prototype;
  C.__reset = function (first) {
    var smoothing = first ? true : this.__s.imageSmoothingEnabled;
    this.__s = defaults();
    this.__s.imageSmoothingEnabled = smoothing;
    this.__stack = [];
    this.__dash = [];
    this.__m = [1, 0, 0, 1, 0, 0];
    if (!first) N(this.__id, 36, 'alphabetic');
  };

  function prop(name, get, set) {
    Object.defineProperty(C, name, { get: get, set: set, enumerable: true, configurable: true });
  }
  function numProp(name, op, ok) {
    prop(name, function () { return this.__s[name]; }, function (v) {
      v = Number(v);
      if (!ok(v)) return;
      this.__s[name] = v;
      N(this.__id, op, v);
    });
  }
  numProp('lineWidth', 32, function (v) { return fin(v) && v > 0; });
  numProp('miterLimit', 39, function (v) { return fin(v) && v > 0; });
  numProp('lineDashOffset', 41, function (v) { return fin(v); });
  numProp('globalAlpha', 33, function (v) { return fin(v) && v >= 0 && v <= 1; });

  function paintProp(name, colorOp, stroke) {
    prop(name, function () {
      var v = this.__s[name];
      return typeof v === 'string' ? normColor(v) : v;
    }, function (v) {
      if (v instanceof Gradient) {
        N(this.__id, 44, JSON.stringify({ kind: v.__kind, args: v.__args, stops: v.__stops }), stroke);
        this.__s[name] = v;
      } else if (v instanceof Pattern) {
        if (N(this.__id, 48, v.__kind, v.__src, v.__repetition, stroke) === true) this.__s[name] = v;
      } else if (typeof v === 'string') {
        if (N(this.__id, colorOp, v) === true) this.__s[name] = v;
      }
    });
  }
  paintProp('fillStyle', 30, false);
  paintProp('strokeStyle', 31, true);

  function enumProp(name, op, allowed) {
    prop(name, function () { return this.__s[name]; }, function (v) {
      v = String(v);
      if (allowed.indexOf(v) < 0) return;
      this.__s[name] = v;
      N(this.__id, op, v);
    });
  }
  enumProp('lineCap', 37, ['butt', 'round', 'square']);
  enumProp('lineJoin', 38, ['miter', 'round', 'bevel']);
  enumProp('textAlign', 35, ALIGN);
  enumProp('textBaseline', 36, BASELINE);
  enumProp('globalCompositeOperation', 43, COMPOSITE);

  prop('font', function () { return this.__s.font; }, function (v) {
    var css = N(this.__id, 34, String(v));
    if (typeof css === 'string') this.__s.font = css;
  });

  function sendShadow(ctx) {
    var s = ctx.__s;
    N(ctx.__id, 42, s.shadowBlur, s.shadowColor, s.shadowOffsetX, s.shadowOffsetY);
  }
  prop('shadowBlur', function () { return this.__s.shadowBlur; }, function (v) {
    v = Number(v);
    if (!(fin(v) && v >= 0)) return;
    this.__s.shadowBlur = v;
    sendShadow(this);
  });
  prop('shadowColor', function () { return normColor(this.__s.shadowColor); }, function (v) {
    v = String(v);
    if (N(this.__id, 51, v) !== true) return;
    this.__s.shadowColor = v;
    sendShadow(this);
  });
  ['shadowOffsetX', 'shadowOffsetY'].forEach(function (name) {
    prop(name, function () { return this.__s[name]; }, function (v) {
      v = Number(v);
      if (!fin(v)) return;
      this.__s[name] = v;
      sendShadow(this);
    });
  });
  prop('imageSmoothingEnabled', function () { return this.__s.imageSmoothingEnabled; },
    function (v) { this.__s.imageSmoothingEnabled = !!v; });

  C.fillRect = function (x, y, w, h) { N(this.__id, 1, x, y, w, h); };
  C.strokeRect = function (x, y, w, h) { N(this.__id, 2, x, y, w, h); };
  C.clearRect = function (x, y, w, h) { N(this.__id, 3, x, y, w, h); };
  C.beginPath = function () { N(this.__id, 4); };
  C.closePath = function () { N(this.__id, 5); };
  C.moveTo = function (x, y) { N(this.__id, 6, x, y); };
  C.lineTo = function (x, y) { N(this.__id, 7, x, y); };
  C.rect = function (x, y, w, h) { N(this.__id, 9, x, y, w, h); };
  C.quadraticCurveTo = function (a, b, c, d) { N(this.__id, 10, a, b, c, d); };
  C.bezierCurveTo = function (a, b, c, d, e, f) { N(this.__id, 11, a, b, c, d, e, f); };
  C.arcTo = function (a, b, c, d, e, f, h, i) { N(this.__id, 12, a, b, c, d, e, f, h, i); };
  C.arc = function (x, y, r, s, e, ccw) {
    if (Number(r) < 0) throw domErr('IndexSizeError', 'arc: 半径不能为负');
    N(this.__id, 8, x, y, r, s, e, ccw === true || !!ccw);
  };
  C.ellipse = function (x, y, rx, ry, rot, s, e, ccw) {
    if (Number(rx) < 0 || Number(ry) < 0) throw domErr('IndexSizeError', 'ellipse: 半径不能为负');
    N(this.__id, 13, x, y, rx, ry, rot, s, e, ccw === true || !!ccw);
  };
  var PATH_OP = { moveTo: 6, lineTo: 7, arc: 8, rect: 9, quadraticCurveTo: 10,
    bezierCurveTo: 11, arcTo: 12, ellipse: 13, closePath: 5 };
  C.__replay = function (path) {
    N(this.__id, 4);
    for (var i = 0; i < path.__ops.length; i++) {
      var e = path.__ops[i];
      var a = e[1];
      var op = PATH_OP[e[0]];
      if (op === 8 || op === 13) {
        var n = op === 8 ? 5 : 7;
        var args = [this.__id, op].concat(a.slice(0, n));
        args.push(a[n] === true || !!a[n]);
        N.apply(null, args);
      } else {
        N.apply(null, [this.__id, op].concat(a));
      }
    }
  };
  C.fill = function (path) { if (path instanceof Path2D) this.__replay(path); N(this.__id, 14); };
  C.stroke = function (path) { if (path instanceof Path2D) this.__replay(path); N(this.__id, 15); };
  C.clip = function (path) { if (path instanceof Path2D) this.__replay(path); N(this.__id, 16); };
  C.isPointInPath = function (a, b, c, d) {
    if (a instanceof Path2D) { this.__replay(a); return N(this.__id, 49, +b, +c, d === 'evenodd') === true; }
    return N(this.__id, 49, +a, +b, c === 'evenodd') === true;
  };
  C.isPointInStroke = function (a, b, c) {
    if (a instanceof Path2D) { this.__replay(a); return N(this.__id, 50, +b, +c) === true; }
    return N(this.__id, 50, +a, +b) === true;
  };

  C.save = function () {
    if (N(this.__id, 17) === false) {
      if (!this.__warned) {
        this.__warned = true;
        console.warn('canvas save() 超过 1024 层，后面的 save 被忽略（是不是少了 restore？）');
      }
      return;
    }
    var copy = {};
    for (var i = 0; i < SAVED.length; i++) copy[SAVED[i]] = this.__s[SAVED[i]];
    this.__stack.push({ s: copy, dash: this.__dash.slice(), m: this.__m.slice() });
  };
  C.restore = function () {
    if (!this.__stack.length) return;
    N(this.__id, 18);
    var top = this.__stack.pop();
    var oldFont = this.__s.font;
    for (var k in top.s) this.__s[k] = top.s[k];
    this.__dash = top.dash;
    this.__m = top.m;
    if (this.__s.font !== oldFont) N(this.__id, 34, this.__s.font);
  };

  function nums(args, n) {
    var out = [];
    for (var i = 0; i < n; i++) {
      var v = +args[i];
      if (!isFinite(v)) return null;
      out.push(v);
    }
    return out;
  }
  C.translate = function (x, y) {
    var a = nums(arguments, 2);
    if (!a) return;
    N(this.__id, 19, a[0], a[1]);
    this.__m = mul(this.__m, [1, 0, 0, 1, a[0], a[1]]);
  };
  C.scale = function (x, y) {
    var a = nums(arguments, 2);
    if (!a) return;
    N(this.__id, 21, a[0], a[1]);
    this.__m = mul(this.__m, [a[0], 0, 0, a[1], 0, 0]);
  };
  C.rotate = function (r) {
    var a = nums(arguments, 1);
    if (!a) return;
    N(this.__id, 20, a[0]);
    var c = Math.cos(a[0]), s = Math.sin(a[0]);
    this.__m = mul(this.__m, [c, s, -s, c, 0, 0]);
  };
  C.transform = function () {
    var a = nums(arguments, 6);
    if (!a) return;
    N(this.__id, 23, a[0], a[1], a[2], a[3], a[4], a[5]);
    this.__m = mul(this.__m, a);
  };
  C.setTransform = function (m) {
    var a;
    if (arguments.length === 0) a = [1, 0, 0, 1, 0, 0];
    else if (m !== null && typeof m === 'object') a = nums([m.a, m.b, m.c, m.d, m.e, m.f], 6);
    else a = nums(arguments, 6);
    if (!a) return;
    N(this.__id, 22, a[0], a[1], a[2], a[3], a[4], a[5]);
    this.__m = a;
  };
  C.resetTransform = function () { N(this.__id, 24); this.__m = [1, 0, 0, 1, 0, 0]; };
  C.getTransform = function () {
    var m = this.__m;
    return { a: m[0], b: m[1], c: m[2], d: m[3], e: m[4], f: m[5], is2D: true,
      isIdentity: m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && m[4] === 0 && m[5] === 0 };
  };

  C.fillText = function (t, x, y, w) { N(this.__id, 25, String(t), x, y, w); };
  C.strokeText = function (t, x, y, w) { N(this.__id, 26, String(t), x, y, w); };
  C.measureText = function (t) { return N(this.__id, 27, String(t)); };

  C.setLineDash = function (segments) {
    if (!segments || typeof segments.length !== 'number') return;
    var list = [];
    for (var i = 0; i < segments.length; i++) {
      var v = segments[i];
      if (!(typeof v === 'number' && isFinite(v) && v >= 0)) return;
      list.push(v);
    }
    if (list.length % 2) list = list.concat(list);
    this.__dash = list;
    N(this.__id, 40, list.slice());
  };
  C.getLineDash = function () { return this.__dash.slice(); };

  C.createLinearGradient = function (x0, y0, x1, y1) {
    return new Gradient(this.__id, 'linear', [+x0, +y0, +x1, +y1]);
  };
  C.createRadialGradient = function (x0, y0, r0, x1, y1, r1) {
    if (Number(r0) < 0 || Number(r1) < 0)
      throw domErr('IndexSizeError', 'createRadialGradient: 半径不能为负');
    return new Gradient(this.__id, 'radial', [+x0, +y0, +r0, +x1, +y1, +r1]);
  };
  C.createConicGradient = function (angle, x, y) {
    return new Gradient(this.__id, 'conic', [+angle, +x, +y]);
  };
  C.createPattern = function (image, repetition) {
    var src = imageSource(image);
    if (!src) throw new TypeError('createPattern: 第一个参数不是 Image / Canvas');
    if (repetition === undefined || repetition === null || repetition === '') repetition = 'repeat';
    repetition = String(repetition);
    if (['repeat', 'repeat-x', 'repeat-y', 'no-repeat'].indexOf(repetition) < 0)
      throw domErr('SyntaxError', 'createPattern: repetition 无效（' + repetition + '）');
    if (src[0] === 1 && (!image.complete || !image.width)) return null;
    return new Pattern(src[0], src[1], repetition);
  };
  C.drawImage = function (image) {
    var src = imageSource(image);
    if (!src) throw new TypeError('drawImage: 第一个参数不是 Image / Canvas');
    var n = arguments.length;
    if (n !== 3 && n !== 5 && n !== 9)
      throw new TypeError('drawImage: 参数个数只能是 3 / 5 / 9（实际 ' + n + '）');
    N(this.__id, 47, src[0], src[1], this.__s.imageSmoothingEnabled !== false, n,
      arguments[1], arguments[2], arguments[3], arguments[4], arguments[5], arguments[6],
      arguments[7], arguments[8]);
  };

  C.createImageData = function (w, h) {
    if (w && typeof w === 'object') return makeImageData(w.width, w.height);
    return makeImageData(w, h);
  };
  C.getImageData = function (x, y, w, h) {
    if (this.canvas.__mainShared) throw new Error('主域不能读 sharedCanvas 的像素');
    var buffer = N(this.__id, 45, x, y, w, h);
    var data = buffer instanceof ArrayBuffer ? new Uint8ClampedArray(buffer) : new Uint8ClampedArray(0);
    return new ImageData(Math.floor(w), Math.floor(h), data);
  };
  C.putImageData = function (image, dx, dy, dirtyX, dirtyY, dirtyW, dirtyH) {
    if (!image || !image.data) throw new TypeError('putImageData: 参数不是 ImageData');
    if (arguments.length < 7) {
      N(this.__id, 46, image.data, image.width, image.height, dx, dy);
      return;
    }
    var x = Math.floor(dirtyX), y = Math.floor(dirtyY);
    var w = Math.floor(dirtyW), h = Math.floor(dirtyH);
    if (!isFinite(x + y + w + h)) return;
    if (w < 0) { x += w; w = -w; }
    if (h < 0) { y += h; h = -h; }
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    w = Math.min(w, image.width - x);
    h = Math.min(h, image.height - y);
    if (w <= 0 || h <= 0) return;
    var sub = new Uint8ClampedArray(w * h * 4);
    for (var row = 0; row < h; row++) {
      var from = ((y + row) * image.width + x) * 4;
      sub.set(image.data.subarray(from, from + w * 4), row * w * 4);
    }
    N(this.__id, 46, sub, w, h, +dx + x, +dy + y);
  };

  function GameCanvas(id, width, height, main) {
    this.__id = id;
    this.__w = width;
    this.__h = height;
    this.__main = !!main;
    this.__ctx = null;
    this.__type = null;
    this.__webgl = false;
    this.__listeners = {};
  }
  var P = GameCanvas.prototype;
  P.__sync = function () {
    if (!this.__shared) return;
    var size = __game_canvas_size(this.__id);
    if (size) { this.__w = size[0]; this.__h = size[1]; }
  };
  P.__resize = function (w, h) {
    var size = __game_canvas_resize(this.__id, w, h);
    if (size) { this.__w = size[0]; this.__h = size[1]; }
    if (this.__webgl && typeof g.__game_gl_resize === 'function') g.__game_gl_resize(this.__id, this.__w, this.__h);
    else if (this.__ctx && this.__type === '2d') this.__ctx.__reset(false);
  };
  Object.defineProperty(P, 'width', {
    get: function () { this.__sync(); return this.__w; },
    set: function (v) { this.__sync(); this.__resize(Number(v), this.__h); },
    enumerable: true, configurable: true
  });
  Object.defineProperty(P, 'height', {
    get: function () { this.__sync(); return this.__h; },
    set: function (v) { this.__sync(); this.__resize(this.__w, Number(v)); },
    enumerable: true, configurable: true
  });
  P.getContext = function (type, attributes) {
    type = String(type);
    if (this.__mainShared) return null;
    if (this.__shared && type !== '2d') return null;
    if (type === 'experimental-webgl') type = 'webgl';
    if (this.__type !== null) return this.__type === type ? this.__ctx : null;
    if (type === 'webgl' || type === 'webgl2') {
      if (typeof g.__gameWebGL !== 'function') return null;
      var gl = g.__gameWebGL(this, type, attributes);
      if (!gl) return null;
      this.__type = type;
      this.__webgl = true;
      this.__ctx = gl;
      return gl;
    }
    if (__game_canvas_ctx(this.__id, type) !== true) return null;
    this.__type = type;
    this.__ctx = new Context2D(this);
    return this.__ctx;
  };
  P.addEventListener = function (type, fn) {
    if (typeof fn !== 'function') return;
    var list = this.__listeners[type] || (this.__listeners[type] = []);
    if (list.indexOf(fn) < 0) list.push(fn);
  };
  P.removeEventListener = function (type, fn) {
    var list = this.__listeners[type];
    if (!list) return;
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
  P.dispatchEvent = function (event) {
    var list = (this.__listeners[event.type] || []).slice();
    for (var i = 0; i < list.length; i++) g.__gameCall(list[i], this, [event]);
    var on = this['on' + event.type];
    if (typeof on === 'function') g.__gameCall(on, this, [event]);
    return !event.defaultPrevented;
  };
  P.__guard = function () {
    if (this.__mainShared) throw new Error('主域不能读 sharedCanvas 的像素');
    if (this.__webgl && typeof g.__game_gl_sync === 'function') g.__game_gl_sync(this.__id);
  };
  P.toDataURL = function (type, quality) {
    this.__guard();
    return __game_canvas_encode(this.__id, String(type || 'image/png'),
      quality === undefined ? 0.92 : Number(quality));
  };
  P.toTempFilePathSync = function (options) {
    this.__guard();
    var r = JSON.parse(__game_canvas_save(this.__id, JSON.stringify(options || {})));
    if (r.err) throw new Error('toTempFilePathSync:fail ' + r.err);
    return r.tempFilePath;
  };
  P.toTempFilePath = function (options) {
    options = options || {};
    this.__guard();
    var r = JSON.parse(__game_canvas_save(this.__id, JSON.stringify(options)));
    if (r.err) g.__asyncFail(options, 'toTempFilePath', r.err);
    else g.__asyncOk(options, 'toTempFilePath', { tempFilePath: r.tempFilePath });
  };
  g.__GameCanvas = GameCanvas;
  g.__GameContext2D = Context2D;

  if (wx) {
    wx.createCanvas = function () {
      var info = __game_canvas_new();
      return new GameCanvas(info[0], info[1], info[2], info[3]);
    };
  }
})();
