// The older voice, background-audio and recording APIs as thin layers over the inner audio
// context, the background audio manager and the recorder manager, and offscreen 2D canvases.
var __voice = null;
var __legacyRec = null;
var __offscreenSeq = 0;

(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;
  function opts(o) { return o && typeof o === 'object' ? o : {}; }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function call(fn, res) {
    if (typeof fn !== 'function') return;
    try { fn(res); } catch (e) { console.error(e); }
  }
  function report(o, ok, res) {
    call(ok ? o.success : o.fail, res);
    call(o.complete, res);
  }
  function stripFail(msg) { return text(msg).replace(/^[^\s:]*:fail\s*/, ''); }

  wx.playVoice = function (options) {
    var o = opts(options);
    if (!__voice) __voice = wx.createInnerAudioContext();
    var v = __voice;
    v.offEnded();
    v.offError();
    v.onEnded(function () { report(o, true, { errMsg: 'playVoice:ok' }); });
    v.onError(function (e) { report(o, false, { errMsg: 'playVoice:fail ' + text(e && e.errMsg) }); });
    var path = text(o.filePath);
    if (v.src !== path) v.src = path;
    v.play();
    var seconds = Number(o.duration);
    if (seconds > 0) setTimeout(function () { v.stop(); }, seconds * 1000);
  };
  wx.pauseVoice = function (o) {
    if (__voice) __voice.pause();
    return __asyncOk(o, 'pauseVoice');
  };
  wx.stopVoice = function (o) {
    if (__voice) __voice.stop();
    return __asyncOk(o, 'stopVoice');
  };

  wx.playBackgroundAudio = function (options) {
    var o = opts(options);
    var m = wx.getBackgroundAudioManager();
    m.title = text(o.title);
    m.coverImgUrl = text(o.coverImgUrl);
    m.src = text(o.dataUrl);
    return __asyncOk(options, 'playBackgroundAudio');
  };
  wx.pauseBackgroundAudio = function (o) {
    wx.getBackgroundAudioManager().pause();
    return __asyncOk(o, 'pauseBackgroundAudio');
  };
  wx.stopBackgroundAudio = function (o) {
    wx.getBackgroundAudioManager().stop();
    return __asyncOk(o, 'stopBackgroundAudio');
  };
  wx.seekBackgroundAudio = function (options) {
    var p = Number(opts(options).position);
    wx.getBackgroundAudioManager().seek(p === p ? p : 0);
    return __asyncOk(options, 'seekBackgroundAudio');
  };
  wx.getBackgroundAudioPlayerState = function (o) {
    var m = wx.getBackgroundAudioManager();
    var src = m.src;
    return __asyncOk(o, 'getBackgroundAudioPlayerState', {
      duration: m.duration,
      currentPosition: m.currentTime,
      status: src === '' ? 2 : (m.paused ? 0 : 1),
      downloadPercent: src ? 100 : 0,
      dataUrl: src
    });
  };
  wx.onBackgroundAudioPlay = function (fn) { wx.getBackgroundAudioManager().onPlay(fn); };
  wx.onBackgroundAudioPause = function (fn) { wx.getBackgroundAudioManager().onPause(fn); };
  wx.onBackgroundAudioStop = function (fn) { wx.getBackgroundAudioManager().onStop(fn); };

  wx.startRecord = function (options) {
    var o = opts(options);
    var m = wx.getRecorderManager();
    __legacyRec = o;
    m.onStop(function (res) {
      if (!__legacyRec) return;
      var mine = __legacyRec;
      __legacyRec = null;
      report(mine, true, { errMsg: 'startRecord:ok', tempFilePath: res && res.tempFilePath });
    });
    m.onError(function (e) {
      if (!__legacyRec) return;
      var mine = __legacyRec;
      __legacyRec = null;
      report(mine, false, { errMsg: 'startRecord:fail ' + stripFail(e && e.errMsg) });
    });
    m.start({ duration: 60000, format: 'aac' });
  };
  wx.stopRecord = function (o) {
    wx.getRecorderManager().stop();
    return __asyncOk(o, 'stopRecord');
  };

  wx.createOffscreenCanvas = function (a, b) {
    var o = a && typeof a === 'object' ? a : { type: '2d', width: a, height: b };
    if (o.type !== '2d') return null;
    if (typeof __canvas2dNode !== 'function' || typeof __native_canvas_offscreen !== 'function') return null;
    function size(v, fallback) {
      var n = Number(v);
      return Math.max(1, Math.floor(n === n && n !== 0 ? n : fallback));
    }
    var width = size(o.width, 300);
    var height = size(o.height, 150);
    var id = 'offscreen_' + (++__offscreenSeq);
    __native_canvas_offscreen('2d#' + id, String(width), String(height));
    var node = __canvas2dNode({ id: id, width: width, height: height });
    var proto = Object.getPrototypeOf(node);
    ['width', 'height'].forEach(function (key, axis) {
      var d = Object.getOwnPropertyDescriptor(proto, key);
      Object.defineProperty(node, key, {
        configurable: true,
        enumerable: true,
        get: function () { return d.get.call(node); },
        set: function (v) {
          d.set.call(node, v);
          // No CSS size of its own: the pixel size is the size, with no ratio scaling.
          node._css[axis] = d.get.call(node);
          __native_canvas_offscreen(node._key, String(node._w), String(node._h));
        }
      });
    });
    return node;
  };
})();
