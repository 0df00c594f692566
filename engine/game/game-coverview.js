// The cover view that game plugins draw their interface with (loading pages of engine
// plugins): a small XML of view, image, text and video elements, laid out as absolute boxes
// and painted into an off-screen canvas the engine lays over the game. In the web game mode
// __coverHost provides the canvas and pictures instead.
(function () {
  var g = globalThis;
  var priv = new WeakMap();
  var roots = [];
  var tweens = [];
  var waiters = [];
  var layer = null;
  var lastSnapshot = null;
  var scheduled = false;
  var pictures = {};

  function num(v, d) {
    if (typeof v === 'number') return v;
    var m = /^\s*([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)/.exec(v === undefined || v === null ? '' : String(v));
    return m ? parseFloat(m[1]) : d;
  }
  function isSet(v) { return v !== undefined && v !== null && v !== ''; }
  function camel(id) { return String(id).replace(/-([a-z0-9])/g, function (_, c) { return c.toUpperCase(); }); }

  function parse(xml) {
    var root = { name: '#root', attributes: {}, children: [], content: '' };
    var stack = [root];
    var tag = /<(\/?)([A-Za-z][A-Za-z0-9_-]*)((?:\s+[A-Za-z0-9_:-]+\s*=\s*"[^"]*")*)\s*(\/?)>/g;
    var attr = /([A-Za-z0-9_:-]+)\s*=\s*"([^"]*)"/g;
    var m;
    var text = String(xml === undefined || xml === null ? '' : xml);
    while ((m = tag.exec(text)) !== null) {
      if (m[1] === '/') {
        if (stack.length > 1) stack.pop();
        continue;
      }
      var node = { name: m[2], attributes: {}, children: [], content: '' };
      var a;
      attr.lastIndex = 0;
      while ((a = attr.exec(m[3])) !== null) node.attributes[a[1]] = a[2];
      stack[stack.length - 1].children.push(node);
      if (m[4] !== '/') stack.push(node);
    }
    return root;
  }

  function loadPicture(path) {
    if (pictures[path]) return pictures[path];
    var host = g.__coverHost;
    var img = host && typeof host.createImage === 'function' ? host.createImage()
      : (g.wx && typeof g.wx.createImage === 'function' ? g.wx.createImage() : {});
    var entry = { image: img, loaded: false };
    pictures[path] = entry;
    img.onload = function () { entry.loaded = true; schedule(); };
    img.src = path;
    return entry;
  }

  function Element(node, style) {
    this.name = node.name;
    this.attributes = node.attributes;
    this.style = style;
    this.children = [];
    this.listeners = {};
    this._value = node.attributes.value === undefined ? '' : String(node.attributes.value);
    this.muted = true;
  }
  Object.defineProperty(Element.prototype, 'value', {
    get: function () { return this._value; },
    set: function (v) { this._value = v === null || v === undefined ? '' : String(v); schedule(); }
  });
  Element.prototype.on = function (event, fn) { (this.listeners[event] || (this.listeners[event] = [])).push(fn); };
  Element.prototype.off = function (event, fn) {
    var list = this.listeners[event];
    if (!list) return;
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
  Element.prototype.play = Element.prototype.pause = Element.prototype.stop = function () {};
  Element.prototype.nextLayout = Element.prototype.ready = function () {
    return new Promise(function (resolve) { waiters.push(resolve); schedule(); });
  };
  Element.prototype.animate = function (targets) {
    var self = this;
    targets = targets || {};
    var duration = Math.max(num(targets.duration, 300), 0);
    var members = {};
    Object.keys(targets).forEach(function (k) {
      if (k === 'duration' || k === 'easing') return;
      var start = num(self.style[k], k === 'opacity' ? 1 : 0);
      members[k] = { start: start, end: num(targets[k], start) };
    });
    tweens = tweens.filter(function (t) {
      if (t.element !== self) return true;
      return !Object.keys(members).some(function (k) { return Object.prototype.hasOwnProperty.call(t.members, k); });
    });
    return new Promise(function (resolve) {
      tweens.push({ element: self, members: members, duration: duration, start: Date.now(), resolve: resolve });
      schedule();
    });
  };

  function makeLayer() {
    if (layer) return;
    var info = g.wx && typeof g.wx.getSystemInfoSync === 'function' ? g.wx.getSystemInfoSync() : {};
    var s = Math.min(Math.max(num(info.pixelRatio, 1), 1), 2);
    var w = num(info.windowWidth, 0), h = num(info.windowHeight, 0);
    var pw = Math.round(w * s), ph = Math.round(h * s);
    var canvas;
    if (g.__coverHost && typeof g.__coverHost.show === 'function') {
      canvas = g.__coverHost.show(pw, ph);
    } else {
      canvas = g.wx.createCanvas();
      if (typeof __game_cover_layer === 'function') __game_cover_layer(canvas.__id !== undefined ? canvas.__id : -1);
      canvas.width = pw;
      canvas.height = ph;
    }
    layer = { canvas: canvas, ctx: canvas.getContext('2d'), s: s, w: w, h: h };
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(cycle);
  }

  function snapshotOf(e) {
    var pic = e.name === 'image' && e.attributes.src ? pictures[e.attributes.src] : null;
    return [e.style, e._value, e.children.map(snapshotOf), pic ? pic.loaded : null];
  }

  function cycle() {
    scheduled = false;
    var now = Date.now();
    var ended = [];
    tweens = tweens.filter(function (t) {
      var p = t.duration === 0 ? 1 : Math.min(1, (now - t.start) / t.duration);
      Object.keys(t.members).forEach(function (k) {
        var m = t.members[k];
        t.element.style[k] = m.start + (m.end - m.start) * p;
      });
      if (p >= 1) { ended.push(t); return false; }
      return true;
    });
    if (layer) {
      var snapshot = JSON.stringify(roots.map(snapshotOf));
      if (snapshot !== lastSnapshot) {
        lastSnapshot = snapshot;
        paint();
      }
    }
    var taken = waiters;
    waiters = [];
    taken.forEach(function (r) { r(); });
    ended.forEach(function (t) { t.resolve(); });
    if (tweens.length || taken.length || ended.length) schedule();
  }

  function byZ(list) {
    return list.map(function (e, i) { return [num(e.style.zIndex, 0), i, e]; })
      .sort(function (a, b) { return a[0] - b[0] || a[1] - b[1]; })
      .map(function (x) { return x[2]; });
  }

  function box(st, pw, ph) {
    var w = isSet(st.width) ? num(st.width, pw) : pw;
    var h = isSet(st.height) ? num(st.height, ph) : ph;
    var x = isSet(st.left) ? num(st.left, 0) : isSet(st.right) ? pw - num(st.right, 0) - w : 0;
    var y = isSet(st.top) ? num(st.top, 0) : isSet(st.bottom) ? ph - num(st.bottom, 0) - h : 0;
    return { x: x, y: y, w: w, h: h };
  }

  function roundRect(ctx, x, y, w, h, r) {
    r = Math.max(0, Math.min(r, w / 2, h / 2));
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arc(x + w - r, y + r, r, -Math.PI / 2, 0);
    ctx.arc(x + w - r, y + h - r, r, 0, Math.PI / 2);
    ctx.arc(x + r, y + h - r, r, Math.PI / 2, Math.PI);
    ctx.arc(x + r, y + r, r, Math.PI, Math.PI * 1.5);
    ctx.closePath();
  }

  function draw(ctx, e, pw, ph, inherited) {
    var st = e.style;
    if (st.hidden === true || st.display === 'none') return;
    var opacity = isSet(st.opacity) ? inherited * num(st.opacity, 1) : inherited;
    if (opacity <= 0) return;
    var b = box(st, pw, ph);
    ctx.save();
    ctx.translate(b.x, b.y);
    var sx = num(st.scaleWidth, 1), sy = num(st.scaleHeight, 1);
    if (sx !== 1 || sy !== 1) ctx.scale(sx, sy);
    var r = num(st.borderRadius, 0);
    if (st.overflow === 'hidden') {
      if (r > 0) roundRect(ctx, 0, 0, b.w, b.h, r); else { ctx.beginPath(); ctx.rect(0, 0, b.w, b.h); }
      ctx.clip();
    }
    ctx.globalAlpha = opacity;
    if (st.backgroundColor) {
      ctx.fillStyle = st.backgroundColor;
      if (r > 0) { roundRect(ctx, 0, 0, b.w, b.h, r); ctx.fill(); } else ctx.fillRect(0, 0, b.w, b.h);
    }
    if (e.name === 'image' && e.attributes.src) {
      var pic = pictures[e.attributes.src];
      if (pic && pic.loaded) ctx.drawImage(pic.image, 0, 0, b.w, b.h);
    } else if (e.name === 'text' && e._value !== '') {
      ctx.fillStyle = st.color || '#000000';
      ctx.font = (st.fontWeight ? st.fontWeight + ' ' : '') + num(st.fontSize, 12) + 'px sans-serif';
      ctx.textBaseline = 'middle';
      var align = st.textAlign || 'left';
      ctx.textAlign = align;
      var tx = align === 'center' ? b.w / 2 : align === 'right' ? b.w : 0;
      ctx.fillText(e._value, tx, Math.min(num(st.lineHeight, b.h), b.h) / 2);
    }
    byZ(e.children).forEach(function (c) { draw(ctx, c, b.w, b.h, opacity); });
    ctx.restore();
  }

  function paint() {
    var ctx = layer.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, layer.canvas.width, layer.canvas.height);
    ctx.scale(layer.s, layer.s);
    byZ(roots).forEach(function (e) { draw(ctx, e, layer.w, layer.h, 1); });
  }

  function dumpLines(e, depth, out) {
    out.push(new Array(depth + 1).join('  ') + e.name + '#' + (e.attributes.id || '') + ' ' + JSON.stringify(e.style));
    e.children.forEach(function (c) { dumpLines(c, depth + 1, out); });
  }

  g.__coverview = {
    Component: function () {},
    getPrivateThis: function (o) {
      var r = priv.get(o);
      if (!r) { r = {}; priv.set(o, r); }
      return r;
    },
    removePrivateThis: function (o) { priv.delete(o); },
    create: function () { return {}; },
    init: function (tree, styles) {
      var record = g.__coverview.getPrivateThis(this);
      styles = styles || {};
      (function walk(node, parent) {
        var element = null;
        if (node.name !== '#root') {
          var id = node.attributes.id;
          var style = id !== undefined && styles[camel(id)] ? styles[camel(id)] : {};
          element = new Element(node, style);
          if (id !== undefined) record[camel(id)] = element;
          if (parent) parent.children.push(element);
          if (node.name === 'image' && node.attributes.src) loadPicture(node.attributes.src);
        }
        (node.children || []).forEach(function (c) { walk(c, element || parent); });
      })(tree && tree.root ? tree.root : tree, null);
    },
    webviewLayout: {
      add: function (e) {
        if (roots.indexOf(e) < 0) roots.push(e);
        makeLayer();
        schedule();
      },
      remove: function (e) {
        var i = roots.indexOf(e);
        if (i >= 0) roots.splice(i, 1);
        if (!roots.length && layer) {
          if (g.__coverHost && typeof g.__coverHost.hide === 'function') g.__coverHost.hide();
          else if (typeof __game_cover_layer === 'function') __game_cover_layer(-1);
          layer = null;
          tweens = [];
          lastSnapshot = null;
        } else {
          schedule();
        }
      }
    },
    xmlParser: function (xml) { return { root: parse(xml) }; },
    __dump: function () {
      var out = [];
      roots.forEach(function (e) { dumpLines(e, 0, out); });
      return out.join('\n');
    }
  };
})();
