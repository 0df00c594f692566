// Sound of a web game on the browser's WebAudio: the framework's InnerAudioContext shell calls
// __native_audio, answered here; wx.createWebAudioContext is the browser's AudioContext.
// Background suspends every context, foreground resumes them.
(function () {
  var g = window;
  var N = g.__wgNative;
  var wx = g.wx || (g.wx = {});
  var shared = null;
  var contexts = [];
  var buffers = Object.create(null);
  var loading = Object.create(null);
  var states = Object.create(null);
  var background = false;

  function watch(ctx) {
    contexts.push(ctx);
    var interrupted = false;
    ctx.addEventListener('statechange', function () {
      var now = ctx.state === 'interrupted';
      if (now === interrupted) return;
      interrupted = now;
      if (typeof g.__hostDispatch === 'function') {
        g.__hostDispatch(now ? 'audioInterruptionBegin' : 'audioInterruptionEnd', '{}');
      }
    });
    return ctx;
  }
  function ctx() {
    if (!shared && N.AudioContext) shared = watch(new N.AudioContext());
    return shared;
  }
  function emit(id, type, result) {
    setTimeout(function () {
      if (!(id in states) && type !== 'stop') return;
      if (typeof g.__resolveAudio === 'function') g.__resolveAudio(id, type, JSON.stringify(result || {}));
    }, 0);
  }
  function duration(s) { return s.buffer ? s.buffer.duration : 0; }
  function position(s) {
    if (!s.node) return s.offset;
    var p = s.offset + (ctx().currentTime - s.startedAt) * s.playbackRate;
    var d = duration(s);
    if (s.loop && d > 0) return p % d;
    return Math.min(p, d);
  }
  function stopNode(s) {
    if (!s.node) return;
    var n = s.node;
    s.node = null;
    n.onended = null;
    try { n.stop(); } catch (e) {}
    try { n.disconnect(); } catch (e) {}
    clearInterval(s.timer);
    s.timer = null;
  }
  function startNode(id, s) {
    var c = ctx();
    var n = c.createBufferSource();
    n.buffer = s.buffer;
    n.loop = s.loop;
    n.playbackRate.value = s.playbackRate;
    n.connect(s.gain);
    var at = Math.max(0, Math.min(s.offset, s.buffer.duration - 0.001));
    s.offset = at;
    s.startedAt = c.currentTime;
    n.onended = function () {
      if (s.node !== n) return;
      s.node = null;
      s.offset = 0;
      s.paused = true;
      clearInterval(s.timer);
      emit(id, 'ended');
    };
    n.start(0, at);
    s.node = n;
  }
  function decoded(src) {
    if (buffers[src]) return Promise.resolve(buffers[src]);
    if (loading[src]) return loading[src];
    var p = N.fetch(g.__wgUrl(src)).then(function (r) {
      if (!r.ok) throw { errCode: 10003, errMsg: 'file not found ' + src };
      return r.arrayBuffer();
    }).then(function (bytes) {
      return ctx().decodeAudioData(bytes).catch(function () {
        throw { errCode: 10004, errMsg: 'decode failed ' + src };
      });
    }).then(function (b) {
      buffers[src] = b;
      delete loading[src];
      return b;
    }, function (e) {
      delete loading[src];
      throw e && e.errCode ? e : { errCode: 10002, errMsg: String(e && e.message || e) };
    });
    loading[src] = p;
    return p;
  }
  function load(id, s) {
    var gen = ++s.gen;
    s.loading = true;
    emit(id, 'waiting');
    decoded(s.src).then(function (b) {
      if (states[id] !== s || s.gen !== gen) return;
      s.loading = false;
      s.buffer = b;
      if (!s.started) { s.started = true; s.offset = Math.max(0, s.startTime); }
      emit(id, 'canplay');
      if (s.wants || s.autoplay) play(id, s);
    }, function (e) {
      if (states[id] !== s || s.gen !== gen) return;
      s.loading = false;
      s.wants = false;
      emit(id, 'error', { errMsg: e.errMsg, errCode: e.errCode });
    });
  }
  function play(id, s) {
    s.wants = true;
    if (!s.buffer) {
      if (s.src && !s.loading) load(id, s);
      else if (!s.src) emit(id, 'error', { errMsg: 'src is empty', errCode: 10003 });
      return;
    }
    if (s.node) return;
    var c = ctx();
    if (c.state === 'suspended' && !background) c.resume().catch(function () {});
    s.paused = false;
    startNode(id, s);
    emit(id, 'play');
    s.timer = setInterval(function () { if (s.node) emit(id, 'timeUpdate'); }, 250);
  }
  g.__native_audio = function (op, id, json) {
    op = String(op);
    id = String(id);
    var o = {};
    try { o = json ? JSON.parse(json) || {} : {}; } catch (e) { o = {}; }
    var s = states[id];
    if (op === 'create') {
      var c = ctx();
      var gain = c ? c.createGain() : null;
      if (gain) gain.connect(c.destination);
      states[id] = { src: '', startTime: 0, autoplay: false, loop: false, volume: 1, playbackRate: 1,
        buffer: null, node: null, gain: gain, offset: 0, startedAt: 0, paused: true, wants: false,
        gen: 0, started: false, timer: null, loading: false };
      return '';
    }
    if (op === 'state') {
      if (!s) return '{}';
      return JSON.stringify({ currentTime: position(s), duration: duration(s), buffered: duration(s), paused: !s.node });
    }
    if (!s) return '';
    if (op === 'set') {
      if ('src' in o) {
        var wanted = s.wants && !s.node;
        stopNode(s);
        s.src = String(o.src);
        s.buffer = null;
        s.offset = 0;
        s.started = false;
        s.wants = wanted;
        if (s.src) load(id, s);
      }
      if ('volume' in o) { s.volume = Math.min(1, Math.max(0, Number(o.volume) || 0)); if (s.gain) s.gain.gain.value = s.volume; }
      if ('loop' in o) { s.loop = !!o.loop; if (s.node) s.node.loop = s.loop; }
      if ('playbackRate' in o) {
        var r = Number(o.playbackRate) || 1;
        r = Math.min(2, Math.max(0.5, r));
        if (s.node) { s.offset = position(s); s.startedAt = ctx().currentTime; s.node.playbackRate.value = r; }
        s.playbackRate = r;
      }
      if ('autoplay' in o) {
        s.autoplay = !!o.autoplay;
        if (s.autoplay && s.buffer && !s.node) play(id, s);
      }
      if ('startTime' in o) s.startTime = typeof o.startTime === 'number' ? o.startTime : 0;
      return '';
    }
    if (op === 'play') { play(id, s); return ''; }
    if (op === 'pause') {
      s.wants = false;
      if (s.node) { s.offset = position(s); stopNode(s); s.paused = true; emit(id, 'pause'); }
      return '';
    }
    if (op === 'stop') {
      s.wants = false;
      stopNode(s);
      s.offset = 0;
      s.paused = true;
      emit(id, 'stop');
      return '';
    }
    if (op === 'seek') {
      var to = Math.max(0, Number(o.position) || 0);
      emit(id, 'seeking');
      if (s.node) { stopNode(s); s.offset = to; startNode(id, s); s.timer = setInterval(function () { if (s.node) emit(id, 'timeUpdate'); }, 250); }
      else s.offset = to;
      emit(id, 'seeked');
      return '';
    }
    if (op === 'destroy') {
      stopNode(s);
      if (s.gain) try { s.gain.disconnect(); } catch (e) {}
      delete states[id];
      return '';
    }
    return '';
  };
  wx.setInnerAudioOption = function (o) { return g.__syncOk(o || {}, 'setInnerAudioOption', {}); };
  wx.createWebAudioContext = function () { return watch(new N.AudioContext()); };
  if (typeof g.__wgOnLifecycle === 'function') {
    g.__wgOnLifecycle(function (hide) {
      background = hide;
      contexts.forEach(function (c) {
        try { (hide ? c.suspend() : c.resume()).catch(function () {}); } catch (e) {}
      });
    });
  }
  ['touchend', 'mousedown'].forEach(function (k) {
    document.addEventListener(k, function () {
      if (background) return;
      contexts.forEach(function (c) { if (c.state === 'suspended') c.resume().catch(function () {}); });
    }, true);
  });
})();
