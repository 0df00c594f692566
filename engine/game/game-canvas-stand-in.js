// Stand-in for the game canvas module until the game canvases are built: the first canvas a
// game makes is the main canvas, drawn on the CPU through solid fills and clears; every other
// canvas and every other drawing call draws nothing; every image load fails.
(function () {
  var g = globalThis;
  var made = 0;

  function Context2D(canvas, main) {
    this.canvas = canvas;
    this.fillStyle = '#000000';
    this._main = main;
  }
  Context2D.prototype.fillRect = function (x, y, w, h) {
    if (this._main) __game_standin_2d('fill', String(+x), String(+y), String(+w), String(+h), String(this.fillStyle));
  };
  Context2D.prototype.clearRect = function (x, y, w, h) {
    if (this._main) __game_standin_2d('clear', String(+x), String(+y), String(+w), String(+h));
  };
  ['save', 'restore', 'beginPath', 'closePath', 'moveTo', 'lineTo', 'arc', 'fill', 'stroke',
    'fillText', 'strokeText', 'drawImage', 'setTransform', 'translate', 'scale', 'rotate',
    'strokeRect', 'rect'].forEach(function (name) {
    Context2D.prototype[name] = function () {};
  });

  function GameCanvas(main, width, height) {
    this._main = main;
    this._w = width;
    this._h = height;
    this._ctx = null;
    if (main) __game_standin_2d('size', String(width), String(height));
  }
  Object.defineProperty(GameCanvas.prototype, 'width', {
    get: function () { return this._w; },
    set: function (v) {
      this._w = Math.max(0, Math.floor(+v || 0));
      if (this._main) __game_standin_2d('size', String(this._w), String(this._h));
    }
  });
  Object.defineProperty(GameCanvas.prototype, 'height', {
    get: function () { return this._h; },
    set: function (v) {
      this._h = Math.max(0, Math.floor(+v || 0));
      if (this._main) __game_standin_2d('size', String(this._w), String(this._h));
    }
  });
  GameCanvas.prototype.getContext = function (kind) {
    if (kind !== '2d') return null;
    if (!this._ctx) this._ctx = new Context2D(this, this._main);
    return this._ctx;
  };
  g.__GameCanvas = GameCanvas;

  function GameImage() {
    this.width = 0;
    this.height = 0;
    this.complete = false;
    this.onload = null;
    this.onerror = null;
    this._src = '';
  }
  Object.defineProperty(GameImage.prototype, 'src', {
    get: function () { return this._src; },
    set: function (v) {
      this._src = String(v);
      var self = this;
      setTimeout(function () {
        if (typeof self.onerror === 'function')
          g.__gameCall(self.onerror, self, [{ type: 'error', errMsg: '图片还没接上' }]);
      }, 0);
    }
  });

  var wx = g.wx;
  if (wx) {
    wx.createImage = function () { return new GameImage(); };
    wx.createCanvas = function () {
      var info = typeof wx.getSystemInfoSync === 'function' ? wx.getSystemInfoSync() : {};
      var w = info.windowWidth || 0;
      var h = info.windowHeight || 0;
      var c = new GameCanvas(made === 0, w, h);
      made++;
      return c;
    };
  }
})();
