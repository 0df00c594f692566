// Inner audio contexts, the background audio manager, the older audio context and the recorder
// manager. Every context operation goes to the global __native_audio, looked up at each call so
// that a game can point it at its own mixer; events come back through __resolveAudio.
var __audioSeq = 0;
var __audios = {};
var __AUDIO_EVENTS = ['Canplay', 'Play', 'Pause', 'Stop', 'Ended', 'TimeUpdate', 'Error', 'Waiting',
  'Seeking', 'Seeked'];
var __legacyAudio = {};

function __audioCall(op, id, json) {
  if (typeof __native_audio !== 'function') return '';
  return __native_audio(op, String(id), json);
}

function __audioState(id) {
  try {
    var s = JSON.parse(__audioCall('state', id, '{}'));
    return s && typeof s === 'object' ? s : {};
  } catch (e) {
    return {};
  }
}

function __audioKey(name) {
  return name.charAt(0).toLowerCase() + name.slice(1);
}

function __makeAudio(extraEvents) {
  var id = ++__audioSeq;
  __audioCall('create', id, '{}');
  var ctx = { __id: id, __ls: {} };
  var events = __AUDIO_EVENTS.concat(Array.isArray(extraEvents) ? extraEvents : []);
  var values = {
    src: '', startTime: 0, autoplay: false, loop: false, obeyMuteSwitch: true, volume: 1,
    playbackRate: 1, referrerPolicy: 'origin'
  };
  Object.keys(values).forEach(function (key) {
    Object.defineProperty(ctx, key, {
      enumerable: true,
      configurable: true,
      get: function () { return values[key]; },
      set: function (v) {
        if (key === 'src' || key === 'referrerPolicy') v = v === null || v === undefined ? '' : String(v);
        values[key] = v;
        var args = {};
        args[key] = v;
        __audioCall('set', id, JSON.stringify(args));
      }
    });
  });
  ['currentTime', 'duration', 'buffered'].forEach(function (key) {
    Object.defineProperty(ctx, key, {
      enumerable: true,
      configurable: true,
      get: function () { return __audioState(id)[key] || 0; }
    });
  });
  Object.defineProperty(ctx, 'paused', {
    enumerable: true,
    configurable: true,
    get: function () { return __audioState(id).paused !== false; }
  });
  ['play', 'pause', 'stop'].forEach(function (op) {
    ctx[op] = function () { __audioCall(op, id, '{}'); };
  });
  ctx.seek = function (position) {
    __audioCall('seek', id, JSON.stringify({ position: typeof position === 'number' ? position : 0 }));
  };
  ctx.destroy = function () {
    __audioCall('destroy', id, '{}');
    delete __audios[id];
  };
  events.forEach(function (name) {
    var key = __audioKey(name);
    ctx['on' + name] = function (fn) {
      if (typeof fn !== 'function') return;
      (ctx.__ls[key] = ctx.__ls[key] || []).push(fn);
    };
    ctx['off' + name] = function (fn) {
      if (fn === undefined) {
        delete ctx.__ls[key];
        return;
      }
      var list = ctx.__ls[key];
      if (!list) return;
      var at = list.indexOf(fn);
      if (at >= 0) list.splice(at, 1);
    };
  });
  __audios[id] = ctx;
  return ctx;
}

function __resolveAudio(id, type, json) {
  var ctx = __audios[id];
  if (!ctx) return;
  var detail = {};
  try {
    detail = JSON.parse(json ? json : '{}');
  } catch (e) {
    detail = {};
  }
  var list = (ctx.__ls[type] || []).slice();
  for (var i = 0; i < list.length; i++) {
    try {
      list[i](detail);
    } catch (e) {
      console.error(e);
    }
  }
}

(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;
  var background = null;
  var recorder = null;

  function text(v) { return v === null || v === undefined ? '' : String(v); }

  wx.createInnerAudioContext = function () { return __makeAudio(); };
  wx.setInnerAudioOption = function (options) { return __syncOk(options, 'setInnerAudioOption'); };
  wx.getAvailableAudioSources = function (options) {
    return __syncOk(options, 'getAvailableAudioSources',
      { audioSources: ['auto', 'buildInMic', 'headsetMic'] });
  };

  wx.getBackgroundAudioManager = function () {
    if (background) return background;
    var m = __makeAudio(['Prev', 'Next']);
    var meta = { title: '', epname: '', singer: '', coverImgUrl: '', webUrl: '', protocol: 'http' };
    Object.keys(meta).forEach(function (key) {
      Object.defineProperty(m, key, {
        enumerable: true,
        configurable: true,
        get: function () { return meta[key]; },
        set: function (v) { meta[key] = text(v); }
      });
    });
    var plain = Object.getOwnPropertyDescriptor(m, 'src');
    Object.defineProperty(m, 'src', {
      enumerable: true,
      configurable: true,
      get: plain.get,
      set: function (v) {
        plain.set(v);
        var src = m.src;
        __emitHostEvent({ type: 'backgroundAudio', src: src, title: meta.title, singer: meta.singer,
          epname: meta.epname, coverImgUrl: meta.coverImgUrl });
        if (src) m.play();
      }
    });
    background = m;
    return m;
  };

  wx.createAudioContext = function (audioId) {
    var key = text(audioId);
    function inner() {
      if (!__legacyAudio[key]) __legacyAudio[key] = __makeAudio();
      return __legacyAudio[key];
    }
    inner();
    return {
      setSrc: function (src) { inner().src = src; },
      play: function () { inner().play(); },
      pause: function () { inner().pause(); },
      seek: function (position) { inner().seek(position); }
    };
  };

  wx.getRecorderManager = function () {
    if (recorder) return recorder;
    var names = ['Start', 'Stop', 'Pause', 'Resume', 'Error', 'FrameRecorded', 'InterruptionBegin',
      'InterruptionEnd'];
    var ls = {};
    var m = {};
    function fire(name, payload) {
      var list = (ls[name] || []).slice();
      for (var i = 0; i < list.length; i++) {
        try { list[i](payload || {}); } catch (e) { console.error(e); }
      }
    }
    names.forEach(function (name) {
      m['on' + name] = function (fn) { if (typeof fn === 'function') (ls[name] = ls[name] || []).push(fn); };
      var hook = function (payload) {
        if (name === 'FrameRecorded' && payload && typeof payload.frameBuffer === 'string')
          payload.frameBuffer = __b64decode(payload.frameBuffer);
        fire(name, payload);
        return true;
      };
      wx['__onRecorder' + name] = hook;
      g['__onRecorder' + name] = hook;
    });
    var fired = { start: 'Start', pause: 'Pause', resume: 'Resume', stop: 'Stop' };
    Object.keys(fired).forEach(function (op) {
      m[op] = function (options) {
        var args = {};
        if (options && typeof options === 'object')
          Object.keys(options).forEach(function (k) { if (typeof options[k] !== 'function') args[k] = options[k]; });
        args.success = function (res) { fire(fired[op], res); };
        args.fail = function (res) {
          var msg = res && res.errMsg !== undefined ? String(res.errMsg) : '';
          msg = msg.replace(/^[^\s:]*:fail\s*/, '');
          fire('Error', { errMsg: 'operateRecorder:fail ' + op + ' ' + msg });
        };
        __hostInvoke('RecorderManager.' + op, args);
      };
    });
    recorder = m;
    return m;
  };
})();
