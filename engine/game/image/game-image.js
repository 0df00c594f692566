// The mini-game images: wx.createImage over the native image store, whose loads finish through
// __gameImageDone; and the game fonts, wx.loadFont and wx.getTextLineHeight.
(function () {
  var g = globalThis;
  // The API object when the game has one (a tt-profile runtime has none named wx).
  var wx = g.wx;
  var loading = {};
  var registry = typeof FinalizationRegistry === 'function' && typeof __game_img_free === 'function'
    ? new FinalizationRegistry(function (id) { __game_img_free(id); }) : null;

  function GameImage() {
    this.__id = __game_img_new();
    this.__src = '';
    this.__complete = true;
    this.__nw = 0;
    this.__nh = 0;
    this.__listeners = { load: [], error: [] };
    this.width = 0;
    this.height = 0;
    this.onload = null;
    this.onerror = null;
    this.referrerPolicy = '';
    if (registry) registry.register(this, this.__id);
  }
  var P = GameImage.prototype;
  Object.defineProperty(P, 'src', {
    get: function () { return this.__src; },
    set: function (v) {
      var text = v === undefined || v === null ? '' : String(v);
      this.__src = text;
      this.__nw = this.__nh = 0;
      this.width = this.height = 0;
      this.__complete = text === '';
      if (text === '') delete loading[this.__id];
      else loading[this.__id] = this;
      __game_img_src(this.__id, text);
    },
    enumerable: true, configurable: true
  });
  Object.defineProperty(P, 'complete', { get: function () { return this.__complete; }, configurable: true });
  Object.defineProperty(P, 'naturalWidth', { get: function () { return this.__nw; }, configurable: true });
  Object.defineProperty(P, 'naturalHeight', { get: function () { return this.__nh; }, configurable: true });
  P.addEventListener = function (type, fn) {
    if ((type !== 'load' && type !== 'error') || typeof fn !== 'function') return;
    var list = this.__listeners[type];
    if (list.indexOf(fn) < 0) list.push(fn);
  };
  P.removeEventListener = function (type, fn) {
    var list = this.__listeners[type];
    if (!list) return;
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
  P.__fire = function (type, event) {
    var on = type === 'load' ? this.onload : this.onerror;
    if (typeof on === 'function') g.__gameCall(on, this, [event]);
    var list = this.__listeners[type].slice();
    for (var i = 0; i < list.length; i++) g.__gameCall(list[i], this, [event]);
  };
  g.__GameImage = GameImage;

  g.__gameImageDone = function (id, json) {
    var image = loading[id];
    if (!image) return 0;
    delete loading[id];
    image.__complete = true;
    var r;
    try { r = JSON.parse(json); } catch (e) { r = { ok: false, errMsg: String(json) }; }
    if (r.ok) {
      image.__nw = image.width = r.w;
      image.__nh = image.height = r.h;
      image.__fire('load', { type: 'load', target: image });
    } else {
      image.__fire('error', { type: 'error', target: image, errMsg: r.errMsg });
    }
    return 1;
  };

  if (!wx) return;
  wx.createImage = function () { return new GameImage(); };

  if (typeof __game_load_font === 'function') {
    wx.loadFont = function (path) {
      return __game_load_font(path === undefined ? '' : String(path));
    };
  }
  if (typeof __game_text_line_height === 'function') {
    wx.getTextLineHeight = function (options) {
      options = options || {};
      var size = Number(options.fontSize);
      if (!size) size = 16;
      return __game_text_line_height(JSON.stringify({
        fontSize: size,
        fontFamily: options.fontFamily ? String(options.fontFamily) : 'sans-serif',
        fontWeight: options.fontWeight,
        fontStyle: options.fontStyle,
        text: options.text === undefined ? '' : String(options.text)
      }));
    };
  }
})();
