// WebAudio for mini programs without a mixing graph: the object model has its documented shape
// (nodes, AudioParams, AudioBuffer, clock, states), nodes connect and take parameters, and sound
// comes only through inner audio contexts: a buffer source plays its file (or a WAV written from
// its samples), an oscillator a WAV synthesised from its waveform, at the volume of the gains on
// its way to the destination when it starts. Filters, compressors, delays and panners do not
// change the sound; analysers read silence; script processors are never called.
(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;
  var BIG = 3.4028235e38;

  function later(fn) { setTimeout(fn, 0); }
  function num(v, fallback) {
    var n = Number(v);
    return v === undefined || n !== n ? fallback : n;
  }

  function AudioParam(value, min, max) {
    this.value = value;
    this.defaultValue = value;
    this.minValue = min === undefined ? -BIG : min;
    this.maxValue = max === undefined ? BIG : max;
  }
  ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime', 'setTargetAtTime']
    .forEach(function (m) {
      AudioParam.prototype[m] = function (v) { this.value = Number(v); return this; };
    });
  AudioParam.prototype.setValueCurveAtTime = function (curve) {
    if (curve && curve.length > 0) this.value = Number(curve[curve.length - 1]);
    return this;
  };
  AudioParam.prototype.cancelScheduledValues = function () { return this; };
  AudioParam.prototype.cancelAndHoldAtTime = function () { return this; };

  function node(ctx, kind, ins, outs) {
    var n = {
      context: ctx, numberOfInputs: ins, numberOfOutputs: outs, channelCount: 2,
      channelCountMode: 'max', channelInterpretation: 'speakers', __kind: kind, __out: []
    };
    n.connect = function (dest) {
      if (n.__out.indexOf(dest) < 0) n.__out.push(dest);
      return dest;
    };
    n.disconnect = function (dest) {
      if (dest === undefined) { n.__out = []; return; }
      var at = n.__out.indexOf(dest);
      if (at >= 0) n.__out.splice(at, 1);
    };
    return n;
  }

  // The largest gain on any way from `n` to the destination; a node met twice on one way is 0.
  function pathGain(n, seen) {
    if (n.__kind === 'destination') return 1;
    if (seen.indexOf(n) >= 0) return 0;
    seen.push(n);
    var best = 0;
    n.__out.forEach(function (d) {
      if (d && d.__kind) best = Math.max(best, pathGain(d, seen));
    });
    seen.pop();
    if (n.__kind === 'gain') best *= Math.max(0, n.gain.value);
    return best;
  }

  function AudioBuffer(options) {
    var ch = Math.max(1, Math.floor(num(options.numberOfChannels, 1)));
    var length = Math.max(0, Math.floor(num(options.length, 0)));
    this.numberOfChannels = ch;
    this.length = length;
    this.sampleRate = num(options.sampleRate, 44100);
    this.duration = length / this.sampleRate;
    this.__data = [];
    for (var c = 0; c < ch; c++) this.__data.push(options.data ? options.data[c] : new Float32Array(length));
    this.__file = options.file || '';
    this.__wav = '';
    this.__dirty = false;
  }
  AudioBuffer.prototype.getChannelData = function (c) {
    this.__dirty = true;
    return this.__data[c];
  };
  AudioBuffer.prototype.copyFromChannel = function (dest, c, start) {
    var src = this.__data[c];
    start = Math.floor(num(start, 0));
    for (var i = 0; i < dest.length && start + i < src.length; i++) dest[i] = src[start + i];
  };
  AudioBuffer.prototype.copyToChannel = function (src, c, start) {
    var dest = this.__data[c];
    start = Math.floor(num(start, 0));
    for (var i = 0; i < src.length && start + i < dest.length; i++) dest[start + i] = src[i];
    this.__dirty = true;
  };

  // A 16-bit WAV of interleaved channels, written to a temporary file; its path, or ''.
  function writeWav(channels, frames, rate) {
    var c = channels.length;
    var bytes = new Uint8Array(44 + frames * c * 2);
    var v = new DataView(bytes.buffer);
    function tag(at, s) { for (var i = 0; i < 4; i++) bytes[at + i] = s.charCodeAt(i); }
    tag(0, 'RIFF'); v.setUint32(4, 36 + frames * c * 2, true); tag(8, 'WAVE'); tag(12, 'fmt ');
    v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, c, true);
    v.setUint32(24, rate, true); v.setUint32(28, rate * c * 2, true); v.setUint16(32, c * 2, true);
    v.setUint16(34, 16, true); tag(36, 'data'); v.setUint32(40, frames * c * 2, true);
    var at = 44;
    for (var i = 0; i < frames; i++) {
      for (var k = 0; k < c; k++) {
        var s = Number(channels[k][i]);
        if (!(s === s)) s = 0;
        s = Math.max(-1, Math.min(1, s));
        v.setInt16(at, Math.trunc(s < 0 ? s * 0x8000 : s * 0x7fff), true);
        at += 2;
      }
    }
    if (typeof __native_temp_write !== 'function') return '';
    return __native_temp_write(__b64encode(bytes));
  }

  function bufferFile(b) {
    if (!b) return '';
    if (!b.__dirty && b.__file) return b.__file;
    if (b.__dirty || !b.__wav) {
      b.__wav = writeWav(b.__data, b.length, Math.round(b.sampleRate));
      b.__dirty = false;
      b.__file = '';
    }
    return b.__wav;
  }

  function oscillatorFile(o, secs) {
    var rate = 22050;
    var n = Math.round(secs * rate);
    if (n <= 0) return '';
    var f = o.frequency.value * Math.pow(2, o.detune.value / 1200);
    var type = o.type;
    var samples = new Float32Array(n);
    for (var i = 0; i < n; i++) {
      var p = (i * f / rate) % 1;
      if (p < 0) p += 1;
      var s;
      if (type === 'square') s = p < 0.5 ? 1 : -1;
      else if (type === 'sawtooth') s = 2 * p - 1;
      else if (type === 'triangle') s = 1 - 4 * Math.abs(p - 0.5);
      else s = Math.sin(2 * Math.PI * p);
      samples[i] = s * 0.5;
    }
    return writeWav([samples], n, rate);
  }

  function sourceNode(ctx, kind) {
    var n = node(ctx, kind, 0, 1);
    var startAt = null, stopAt = null, player = null, timer = null, done = false;
    n.onended = null;
    function ended() {
      if (done) return;
      done = true;
      if (timer) clearTimeout(timer);
      timer = null;
      if (player) { player.destroy(); player = null; }
      if (typeof n.onended === 'function') {
        try { n.onended({ type: 'ended', target: n }); } catch (e) { console.error(e); }
      }
    }
    function endAfter(seconds) {
      if (timer) clearTimeout(timer);
      timer = setTimeout(ended, Math.max(0, seconds * 1000));
    }
    n.start = function (when, offset, duration) {
      startAt = Math.max(ctx.currentTime, num(when, 0));
      later(function () {
        if (ctx.state === 'closed') return;
        var volume = Math.min(1, pathGain(n, []));
        var uri = '';
        if (kind === 'buffer') uri = bufferFile(n.buffer);
        else if (kind === 'oscillator')
          uri = oscillatorFile(n, Math.min(30, stopAt !== null ? stopAt - startAt : 30));
        var lead = Math.max(0, (startAt - ctx.currentTime) * 1000);
        var length = null;
        if (kind === 'buffer' && n.buffer) {
          length = (num(duration, n.buffer.duration - num(offset, 0)))
            / Math.max(0.01, n.playbackRate.value);
        }
        if (stopAt !== null) length = length === null ? stopAt - startAt : Math.min(length, stopAt - startAt);
        setTimeout(function () {
          if (done) return;
          if (!uri || volume <= 0) {
            endAfter(length === null ? 0 : length);
            return;
          }
          player = wx.createInnerAudioContext();
          player.src = uri;
          player.volume = volume;
          if (kind === 'buffer') {
            player.loop = !!n.loop;
            player.startTime = num(offset, 0);
            player.playbackRate = n.playbackRate.value;
          }
          player.play();
          if (length !== null && !(kind === 'buffer' && n.loop && stopAt === null)) endAfter(length);
        }, lead);
      });
      ctx.__sources.push(n);
    };
    n.stop = function (when) {
      stopAt = Math.max(startAt === null ? 0 : startAt, num(when, ctx.currentTime));
      if (player || timer) endAfter(stopAt - ctx.currentTime);
    };
    n.__player = function () { return player; };
    return n;
  }

  function WebAudioContext() {
    var ctx = this;
    var state = 'running';
    var runMs = 0;
    var since = Date.now();
    ctx.sampleRate = 44100;
    ctx.onstatechange = null;
    ctx.__sources = [];
    Object.defineProperty(ctx, 'state', { get: function () { return state; } });
    Object.defineProperty(ctx, 'currentTime', {
      get: function () { return (runMs + (state === 'running' ? Date.now() - since : 0)) / 1000; }
    });
    ctx.__setState = function (next) {
      if (state === 'running') runMs += Date.now() - since;
      state = next;
      if (next === 'running') since = Date.now();
      if (typeof ctx.onstatechange === 'function') {
        var cb = ctx.onstatechange;
        later(function () { cb({ type: 'statechange' }); });
      }
    };
    ctx.destination = node(ctx, 'destination', 1, 0);
    ctx.destination.maxChannelCount = 2;
    ctx.listener = {
      positionX: new AudioParam(0), positionY: new AudioParam(0), positionZ: new AudioParam(0),
      forwardX: new AudioParam(0), forwardY: new AudioParam(0), forwardZ: new AudioParam(-1),
      upX: new AudioParam(0), upY: new AudioParam(1), upZ: new AudioParam(0),
      setPosition: function () {}, setOrientation: function () {}
    };
  }
  var P = WebAudioContext.prototype;
  P.createBuffer = function (ch, length, rate) {
    return new AudioBuffer({ numberOfChannels: ch, length: length, sampleRate: num(rate, this.sampleRate) });
  };
  P.createBufferSource = function () {
    var n = sourceNode(this, 'buffer');
    n.buffer = null; n.loop = false; n.loopStart = 0; n.loopEnd = 0;
    n.playbackRate = new AudioParam(1); n.detune = new AudioParam(0);
    return n;
  };
  P.createOscillator = function () {
    var n = sourceNode(this, 'oscillator');
    n.type = 'sine'; n.frequency = new AudioParam(440); n.detune = new AudioParam(0);
    n.setPeriodicWave = function () { n.type = 'custom'; };
    return n;
  };
  P.createConstantSource = function () {
    var n = sourceNode(this, 'constant');
    n.offset = new AudioParam(1);
    return n;
  };
  P.createGain = function () {
    var n = node(this, 'gain', 1, 1);
    n.gain = new AudioParam(1);
    return n;
  };
  P.createDelay = function (max) {
    var n = node(this, 'delay', 1, 1);
    n.delayTime = new AudioParam(0, 0, num(max, 1));
    return n;
  };
  function flatResponse(freq, mag, phase) {
    for (var i = 0; i < freq.length; i++) {
      if (mag && i < mag.length) mag[i] = 1;
      if (phase && i < phase.length) phase[i] = 0;
    }
  }
  P.createBiquadFilter = function () {
    var n = node(this, 'biquad', 1, 1);
    n.type = 'lowpass'; n.frequency = new AudioParam(350); n.Q = new AudioParam(1);
    n.gain = new AudioParam(0); n.detune = new AudioParam(0);
    n.getFrequencyResponse = flatResponse;
    return n;
  };
  P.createIIRFilter = function () {
    var n = node(this, 'iir', 1, 1);
    n.getFrequencyResponse = flatResponse;
    return n;
  };
  P.createDynamicsCompressor = function () {
    var n = node(this, 'compressor', 1, 1);
    n.threshold = new AudioParam(-24); n.knee = new AudioParam(30); n.ratio = new AudioParam(12);
    n.attack = new AudioParam(0.003); n.release = new AudioParam(0.25); n.reduction = 0;
    return n;
  };
  P.createWaveShaper = function () {
    var n = node(this, 'shaper', 1, 1);
    n.curve = null; n.oversample = 'none';
    return n;
  };
  P.createPanner = function () {
    var n = node(this, 'panner', 1, 1);
    n.panningModel = 'equalpower'; n.distanceModel = 'inverse'; n.refDistance = 1;
    n.maxDistance = 10000; n.rolloffFactor = 1; n.coneInnerAngle = 360; n.coneOuterAngle = 0;
    n.coneOuterGain = 0;
    n.positionX = new AudioParam(0); n.positionY = new AudioParam(0); n.positionZ = new AudioParam(0);
    n.orientationX = new AudioParam(1); n.orientationY = new AudioParam(0); n.orientationZ = new AudioParam(0);
    n.setPosition = function () {}; n.setOrientation = function () {};
    return n;
  };
  P.createChannelMerger = function (count) { return node(this, 'merger', num(count, 6), 1); };
  P.createChannelSplitter = function (count) { return node(this, 'splitter', 1, num(count, 6)); };
  P.createAnalyser = function () {
    var n = node(this, 'analyser', 1, 1);
    n.fftSize = 2048; n.minDecibels = -100; n.maxDecibels = -30; n.smoothingTimeConstant = 0.8;
    Object.defineProperty(n, 'frequencyBinCount', { get: function () { return n.fftSize / 2; } });
    n.getByteFrequencyData = function (a) { a.fill(0); };
    n.getFloatFrequencyData = function (a) { a.fill(-Infinity); };
    n.getByteTimeDomainData = function (a) { a.fill(128); };
    n.getFloatTimeDomainData = function (a) { a.fill(0); };
    return n;
  };
  P.createScriptProcessor = function (size, ins, outs) {
    var n = node(this, 'script', 1, 1);
    n.bufferSize = size || 4096; n.onaudioprocess = null;
    n.numberOfInputChannels = ins || 2; n.numberOfOutputChannels = outs || 2;
    return n;
  };
  P.createPeriodicWave = function (real, imag) { return { real: real, imag: imag }; };

  P.decodeAudioData = function (data, success, fail) {
    var ctx = this;
    return new Promise(function (resolve, reject) {
      function failed(message) {
        var res = { errMsg: 'decodeAudioData:fail ' + message };
        if (typeof fail === 'function') {
          try { fail(res); } catch (e) { console.error(e); }
        }
        reject(res);
      }
      var view = null;
      if (data instanceof ArrayBuffer) view = new Uint8Array(data);
      else if (data && data.buffer instanceof ArrayBuffer) view = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      if (!view) return failed('data 必须是 ArrayBuffer');
      // Only the view's own bytes: the rest of the buffer may hold anything.
      var path = '';
      var answer;
      try {
        path = typeof __native_temp_write === 'function' ? __native_temp_write(__b64encode(view)) : '';
        answer = JSON.parse(__native_audio_decode(path));
      } catch (e) {
        answer = { errMsg: String(e && e.message !== undefined ? e.message : e) };
      }
      if (!answer || typeof answer.pcm !== 'string') {
        if (path && typeof __native_temp_remove === 'function') __native_temp_remove(path);
        return failed(answer && answer.errMsg ? answer.errMsg : 'decode error');
      }
      var floats = new Float32Array(__b64decode(answer.pcm));
      var c = Math.max(1, answer.channels | 0);
      var length = Math.floor(floats.length / c);
      var channels = [];
      for (var k = 0; k < c; k++) {
        var ch = new Float32Array(length);
        for (var i = 0; i < length; i++) ch[i] = floats[i * c + k];
        channels.push(ch);
      }
      var buffer = new AudioBuffer({ numberOfChannels: c, length: length, sampleRate: answer.sampleRate,
        data: channels, file: path });
      later(function () {
        if (typeof success === 'function') {
          try { success(buffer); } catch (e) { console.error(e); }
        }
        resolve(buffer);
      });
    });
  };
  P.suspend = function () {
    if (this.state === 'running') {
      this.__sources.forEach(function (s) { var p = s.__player(); if (p) p.pause(); });
      this.__setState('suspended');
    }
    return Promise.resolve();
  };
  P.resume = function () {
    if (this.state === 'suspended') {
      this.__setState('running');
      this.__sources.forEach(function (s) { var p = s.__player(); if (p) p.play(); });
    }
    return Promise.resolve();
  };
  P.close = function () {
    this.__sources.forEach(function (s) { try { s.stop(); } catch (e) {} });
    this.__setState('closed');
    return Promise.resolve();
  };

  wx.createWebAudioContext = function () { return new WebAudioContext(); };
  wx.createMediaAudioPlayer = function () {
    var sources = [];
    return {
      volume: 1,
      start: function () { return Promise.resolve(); },
      stop: function () { return Promise.resolve(); },
      destroy: function () { sources = []; return Promise.resolve(); },
      addAudioSource: function (src) { if (sources.indexOf(src) < 0) sources.push(src); return Promise.resolve(); },
      removeAudioSource: function (src) {
        var at = sources.indexOf(src);
        if (at >= 0) sources.splice(at, 1);
        return Promise.resolve();
      }
    };
  };
})();
