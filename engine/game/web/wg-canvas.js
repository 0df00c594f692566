// Canvases, images and fonts of a web game on the browser's own Canvas 2D and WebGL: the
// first wx.createCanvas() is the screen canvas filling the view, image and media sources are
// mapped to page addresses, wx.loadFont answers synchronously, toTempFilePath writes a file.
(function () {
  var g = window;
  var N = g.__wgNative;
  var wx = g.wx || (g.wx = {});
  var boot = g.__wgBoot || {};
  var EventClass = g.Event;
  var screen = null;
  var fonts = Object.create(null);
  var measure = null;

  var style = N.createElement('style');
  style.textContent = 'canvas[data-wg-main]{position:fixed!important;left:0!important;top:0!important;'
    + 'width:100vw!important;height:100vh!important;margin:0!important;padding:0!important;'
    + 'border:0!important;max-width:none!important;max-height:none!important;min-width:0!important;'
    + 'min-height:0!important;transform:none!important;z-index:0!important}'
    + '.__wg_coverbox{position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:500;pointer-events:none}'
    + '.__wg_coverbox canvas{width:100%;height:100%}';
  document.head.appendChild(style);

  // Sources of images and media: the game's own string is kept, the browser gets the page URL.
  function mapSrc(proto) {
    var d = Object.getOwnPropertyDescriptor(proto, 'src');
    if (!d || !d.set || proto.__wgSrc) return;
    Object.defineProperty(proto, '__wgSrc', { value: true });
    Object.defineProperty(proto, 'src', {
      configurable: true, enumerable: d.enumerable,
      get: function () { return this.__wgGameSrc !== undefined ? this.__wgGameSrc : d.get.call(this); },
      set: function (v) {
        var s = v === undefined || v === null ? '' : String(v);
        this.__wgGameSrc = s;
        var low = s.slice(0, 5).toLowerCase();
        d.set.call(this, s === '' || low === 'data:' || low === 'blob:' ? s : g.__wgUrl(s));
      }
    });
  }
  mapSrc(HTMLImageElement.prototype);
  mapSrc(HTMLMediaElement.prototype);

  // Image errors carry errMsg "loadImage:fail <src>".
  function withErrMsg(img, ev) {
    if (ev && ev.errMsg === undefined) {
      try { ev.errMsg = 'loadImage:fail ' + (img.__wgGameSrc !== undefined ? img.__wgGameSrc : img.src); } catch (e) {}
    }
    return ev;
  }
  var onerrorDesc = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'onerror');
  Object.defineProperty(HTMLImageElement.prototype, 'onerror', {
    configurable: true,
    get: function () { return this.__wgOnError || null; },
    set: function (fn) {
      this.__wgOnError = typeof fn === 'function' ? fn : null;
      var self = this;
      onerrorDesc.set.call(this, this.__wgOnError ? function (ev) { return self.__wgOnError.call(self, withErrMsg(self, ev)); } : null);
    }
  });
  var addListener = EventTarget.prototype.addEventListener;
  var removeListener = EventTarget.prototype.removeEventListener;
  var wrappers = new WeakMap();
  HTMLImageElement.prototype.addEventListener = function (type, fn, opts) {
    if (type === 'error' && typeof fn === 'function') {
      var w = wrappers.get(fn);
      if (!w) {
        w = function (ev) { return fn.call(this, withErrMsg(this, ev)); };
        wrappers.set(fn, w);
      }
      return addListener.call(this, type, w, opts);
    }
    return addListener.call(this, type, fn, opts);
  };
  HTMLImageElement.prototype.removeEventListener = function (type, fn, opts) {
    if (type === 'error' && wrappers.has(fn)) return removeListener.call(this, type, wrappers.get(fn), opts);
    return removeListener.call(this, type, fn, opts);
  };

  // WebGL contexts: no antialiasing unless the boot data asks for samples.
  var getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, attrs) {
    if (kind === 'webgl' || kind === 'webgl2' || kind === 'experimental-webgl') {
      var a = Object.assign({}, attrs || {});
      if (!(boot.msaa > 0)) a.antialias = false;
      var ctx = getContext.call(this, kind, a);
      if (ctx && this === screen) g.__wgMainGL = ctx;
      return ctx;
    }
    return getContext.apply(this, arguments);
  };

  function saveCanvas(canvas, o) {
    o = o || {};
    var x = o.x || 0, y = o.y || 0;
    var w = o.width !== undefined ? o.width : canvas.width - x;
    var h = o.height !== undefined ? o.height : canvas.height - y;
    var dw = o.destWidth !== undefined ? o.destWidth : w;
    var dh = o.destHeight !== undefined ? o.destHeight : h;
    if (!(w > 0) || !(h > 0) || !(dw > 0) || !(dh > 0)) return { error: 'invalid size' };
    var out = N.createElement('canvas');
    out.width = Math.round(dw);
    out.height = Math.round(dh);
    out.getContext('2d').drawImage(canvas, x, y, w, h, 0, 0, out.width, out.height);
    var url = out.toDataURL(o.fileType === 'jpg' ? 'image/jpeg' : 'image/png', o.quality === undefined ? 1 : o.quality);
    var path = g.__native_temp_write(url.slice(url.indexOf(',') + 1));
    return path ? { path: path } : { error: 'write file failed' };
  }

  function decorate(canvas) {
    canvas.toTempFilePathSync = function (o) {
      var r = saveCanvas(canvas, o);
      if (r.error) throw new Error('toTempFilePathSync:fail ' + r.error);
      return r.path;
    };
    canvas.toTempFilePath = function (o) {
      var r = saveCanvas(canvas, o);
      if (r.error) return g.__asyncFail(o || {}, 'toTempFilePath', r.error);
      return g.__asyncOk(o || {}, 'toTempFilePath', { tempFilePath: r.path });
    };
    var dispatch = canvas.dispatchEvent;
    canvas.dispatchEvent = function (ev) {
      if (ev instanceof Event) {
        try { return dispatch.call(canvas, ev); } catch (e) { if (!(e instanceof TypeError)) throw e; }
      }
      if (!ev || typeof ev.type !== 'string') return dispatch.call(canvas, ev);
      var real = new EventClass(ev.type, { bubbles: !!ev.bubbles, cancelable: true });
      for (var k in ev) {
        if (k === 'type' || k === 'isTrusted') continue;
        try { real[k] = ev[k]; } catch (e) {
          try { Object.defineProperty(real, k, { value: ev[k], configurable: true }); } catch (e2) {}
        }
      }
      var result = dispatch.call(canvas, real);
      if (real.defaultPrevented && typeof ev.preventDefault === 'function') ev.preventDefault();
      return result;
    };
    return canvas;
  }

  wx.createCanvas = function () {
    var c = decorate(N.createElement('canvas'));
    if (!screen) {
      screen = c;
      var info = g.__hostSystemInfo || {};
      c.width = info.windowWidth || g.innerWidth;
      c.height = info.windowHeight || g.innerHeight;
      c.setAttribute('data-wg-main', '');
      c.__onscreen = true;
      (document.body || document.documentElement).appendChild(c);
      g.canvas = g.canvas || c;
    }
    return c;
  };
  wx.createOffscreenCanvas = function (a, b) {
    var c = decorate(N.createElement('canvas'));
    if (a && typeof a === 'object') { if (a.width) c.width = a.width; if (a.height) c.height = a.height; }
    else if (a !== undefined) { c.width = a; if (b !== undefined) c.height = b; }
    return c;
  };
  wx.createImageData = function (w, h) {
    if (w && typeof w === 'object') { h = w.height; w = w.width; }
    w = Math.floor(Math.abs(w));
    h = Math.floor(Math.abs(h));
    if (!(w > 0) || !(h > 0)) throw new RangeError('createImageData: 宽高必须为正数（IndexSizeError）');
    return new ImageData(w, h);
  };
  wx.createPath2D = function (p) { return new Path2D(p); };
  wx.createImage = function () {
    var img = new N.Image();
    function own(name) {
      var d = Object.getOwnPropertyDescriptor(img, name);
      if (!d) return null;
      var v = d.get ? d.get.call(img) : d.value;
      return typeof v === 'function' ? v : null;
    }
    addListener.call(img, 'load', function (ev) { var f = own('onload'); if (f) f.call(img, ev); });
    addListener.call(img, 'error', function (ev) { var f = own('onerror'); if (f) f.call(img, withErrMsg(img, ev)); });
    return img;
  };
  wx.loadFont = function (path) {
    path = String(path);
    if (path in fonts) return fonts[path];
    var family = g.__wgSync('font_family', [path]) || null;
    if (family) {
      try {
        var xhr = new N.XHR();
        xhr.open('GET', g.__wgUrl(path), false);
        xhr.overrideMimeType('text/plain; charset=x-user-defined');
        xhr.send();
        var t = xhr.responseText || '';
        var bytes = new Uint8Array(t.length);
        for (var i = 0; i < t.length; i++) bytes[i] = t.charCodeAt(i) & 0xff;
        var face = new N.FontFace(family, bytes.buffer);
        document.fonts.add(face);
        face.load().catch(function () {});
      } catch (e) { family = null; }
    }
    fonts[path] = family;
    return family;
  };
  wx.getTextLineHeight = function (o) {
    o = o || {};
    var size = o.fontSize > 0 ? o.fontSize : 16;
    if (!measure) measure = N.createElement('canvas').getContext('2d');
    measure.font = (o.fontStyle || 'normal') + ' ' + (o.fontWeight || 'normal') + ' ' + size + 'px '
      + (o.fontFamily || 'sans-serif');
    var m = measure.measureText(o.text || '中');
    var sum = (m.fontBoundingBoxAscent || 0) + (m.fontBoundingBoxDescent || 0);
    return sum > 0 ? Math.round(sum) : Math.round(size * 1.2);
  };
  wx.getOpenDataContext = function () {
    console.warn('高性能模式不支持开放数据域（game.json 写了 openDataContext 的游戏走普通模式）');
    return { canvas: N.createElement('canvas'), postMessage: function () {} };
  };
  wx.getSharedCanvas = function () { return N.createElement('canvas'); };
  g.__GameCanvas = HTMLCanvasElement;
  g.__GameImage = HTMLImageElement;
  g.__wgMainCanvas = function () { return screen; };
})();
