// The mini-game WebAudio API over the native graph: every context, node, connection, parameter
// timeline and buffer lives in the engine (__game_webaudio); these objects are thin handles.
// Nodes render in the engine's audio thread, currentTime counts the frames it rendered, and
// ended sources, decoded audio and state changes come back through __webAudioEvent.
// Rendered natively: buffer sources, oscillators (with periodic waves), constant sources, gain,
// delay, biquad and IIR filters, wave shapers (oversample treated as "none"), equal-power
// panners ("HRTF" too), channel mergers and splitters and analysers. The compressor passes its
// input through unchanged; the script processor outputs silence and never calls
// onaudioprocess.
(function () {
  var g = globalThis;
  if (typeof g.__game_webaudio !== 'function') return;
  var wx = g.wx;
  var native = g.__game_webaudio;
  var playing = new Map();
  var decodes = new Map();
  var contexts = new Map();
  var registry = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(function (held) {
      try { native(held.op, JSON.stringify(held.args)); } catch (e) {}
    }) : null;

  function named(name, message) {
    var e = new Error(message);
    e.name = name;
    return e;
  }
  function call(op, args, bin) {
    var out = bin === undefined ? native(op, JSON.stringify(args || {}))
      : native(op, JSON.stringify(args || {}), bin);
    var v = JSON.parse(out[0]);
    if (v && typeof v === 'object' && typeof v.error === 'string') {
      var at = v.error.indexOf(': ');
      var name = at < 0 ? v.error : v.error.slice(0, at);
      var message = at < 0 ? '' : v.error.slice(at + 2);
      if (name === 'RangeError') throw new RangeError(message);
      if (name === 'TypeError') throw new TypeError(message);
      throw named(name, message);
    }
    return { v: v, bin: out[1] };
  }
  function fin(v, what) {
    var n = Number(v);
    if (!isFinite(n)) throw new TypeError(what + ' 必须是有限数');
    return n;
  }
  function int(v) { return v === undefined ? 0 : (Number(v) | 0); }
  function logError(e) { console.error(e); }
  function f32bytes(values) {
    var a = new Float32Array(values.length);
    for (var i = 0; i < values.length; i++) a[i] = values[i];
    return a.buffer;
  }

  // ---- AudioParam ----
  function AudioParam(target, name, range) {
    this._t = target;
    this._name = name;
    this.defaultValue = range[0];
    this.minValue = range[1];
    this.maxValue = range[2];
    this.automationRate = 'a-rate';
  }
  AudioParam.prototype._args = function (extra) {
    var a = { name: this._name };
    if (this._t.node !== undefined) a.node = this._t.node; else a.listener = this._t.listener;
    for (var k in extra) a[k] = extra[k];
    return a;
  };
  AudioParam.prototype._send = function (op, extra, bin) {
    extra.op = op;
    call('param', this._args(extra), bin);
    return this;
  };
  Object.defineProperty(AudioParam.prototype, 'value', {
    get: function () { return call('pget', this._args({})).v; },
    set: function (v) { this._send('value', { v: fin(v, 'value') }); }
  });
  AudioParam.prototype.setValueAtTime = function (v, t) {
    return this._send('set', { v: fin(v, 'value'), t: fin(t, 'startTime') });
  };
  AudioParam.prototype.linearRampToValueAtTime = function (v, t) {
    return this._send('linear', { v: fin(v, 'value'), t: fin(t, 'endTime') });
  };
  AudioParam.prototype.exponentialRampToValueAtTime = function (v, t) {
    return this._send('exp', { v: fin(v, 'value'), t: fin(t, 'endTime') });
  };
  AudioParam.prototype.setTargetAtTime = function (v, t, tau) {
    return this._send('target',
      { v: fin(v, 'target'), t: fin(t, 'startTime'), tau: fin(tau, 'timeConstant') });
  };
  AudioParam.prototype.setValueCurveAtTime = function (values, t, dur) {
    for (var i = 0; i < values.length; i++)
      if (!isFinite(values[i])) throw new TypeError('曲线里不能有非有限数');
    return this._send('curve', { t: fin(t, 'startTime'), dur: fin(dur, 'duration') },
      f32bytes(values));
  };
  AudioParam.prototype.cancelScheduledValues = function (t) {
    return this._send('cancel', { t: fin(t, 'cancelTime') });
  };
  AudioParam.prototype.cancelAndHoldAtTime = function (t) {
    return this._send('hold', { t: fin(t, 'cancelTime') });
  };

  // ---- AudioBuffer ----
  function AudioBuffer(options, nativeId) {
    options = options || {};
    var ch = options.numberOfChannels | 0;
    var length = options.length | 0;
    var rate = Number(options.sampleRate);
    if (!(ch >= 1 && ch <= 32 && length >= 1 && rate >= 3000 && rate <= 768000))
      throw named('NotSupportedError', 'numberOfChannels 1~32、length > 0、sampleRate 3000~768000');
    this.numberOfChannels = ch;
    this.length = length;
    this.sampleRate = rate;
    this.duration = length / rate;
    this._id = nativeId || 0;
    this._data = null;
    this._dirty = !this._id;
    if (this._id && registry) registry.register(this, { op: 'bufFree', args: { buf: this._id } }, this);
  }
  AudioBuffer.prototype._channels = function () {
    if (this._data) return this._data;
    var data = [];
    var c;
    if (this._id) {
      var bytes = call('bufGet', { buf: this._id }).bin;
      for (c = 0; c < this.numberOfChannels; c++)
        data.push(new Float32Array(bytes, c * this.length * 4, this.length));
    } else {
      for (c = 0; c < this.numberOfChannels; c++) data.push(new Float32Array(this.length));
    }
    this._data = data;
    return data;
  };
  AudioBuffer.prototype._check = function (c) {
    c = Number(c);
    if (!(c >= 0 && c < this.numberOfChannels)) throw named('IndexSizeError', 'channel 越界');
    return c | 0;
  };
  AudioBuffer.prototype.getChannelData = function (c) {
    c = this._check(c);
    this._dirty = true;
    return this._channels()[c];
  };
  AudioBuffer.prototype.copyFromChannel = function (dest, c, start) {
    c = this._check(c);
    start = int(start);
    var src = this._channels()[c];
    if (start >= src.length) return;
    dest.set(src.subarray(start, start + dest.length));
  };
  AudioBuffer.prototype.copyToChannel = function (src, c, start) {
    c = this._check(c);
    start = int(start);
    var dst = this._channels()[c];
    if (start >= dst.length) return;
    dst.set(src.length > dst.length - start ? src.subarray(0, dst.length - start) : src, start);
    this._dirty = true;
  };
  AudioBuffer.prototype.__sync = function () {
    if (!this._dirty && this._id) return this._id;
    var chans = this._channels();
    var all = new Float32Array(this.numberOfChannels * this.length);
    for (var c = 0; c < chans.length; c++) all.set(chans[c], c * this.length);
    var id = call('bufNew',
      { channels: this.numberOfChannels, length: this.length, sampleRate: this.sampleRate },
      all.buffer).v.buf;
    var old = this._id;
    this._id = id;
    this._dirty = false;
    if (old) {
      try { call('bufFree', { buf: old }); } catch (e) {}
      if (registry) registry.unregister(this);
    }
    if (registry) registry.register(this, { op: 'bufFree', args: { buf: id } }, this);
    return id;
  };

  // ---- AudioNode ----
  var CHANNEL_MODES = ['max', 'clamped-max', 'explicit'];
  var INTERPRETATIONS = ['speakers', 'discrete'];

  function AudioNode(ctx, kind, opts, dest) {
    this.context = ctx;
    this._listeners = {};
    if (dest !== undefined) {
      this._id = dest;
      this.numberOfInputs = 1;
      this.numberOfOutputs = 0;
      this._cc = 2;
      this._cm = 'explicit';
      this._ci = 'speakers';
      return;
    }
    var r = call('node', { ctx: ctx._id, kind: kind, opts: opts || {} }).v;
    this._id = r.node;
    this.numberOfInputs = r.inputs;
    this.numberOfOutputs = r.outputs;
    this._cc = r.channelCount;
    this._cm = r.channelCountMode;
    this._ci = r.channelInterpretation;
    var params = r.params || [];
    for (var i = 0; i < params.length; i++) {
      if (kind === 'panner' && i >= 6) break;
      this[params[i]] = new AudioParam({ node: this._id }, params[i], r.ranges[i]);
    }
    if (registry) registry.register(this, { op: 'free', args: { node: this._id } });
  }
  AudioNode.prototype._prop = function (k, v, bin) {
    call('prop', { node: this._id, k: k, v: v }, bin);
  };
  Object.defineProperty(AudioNode.prototype, 'channelCount', {
    get: function () { return this._cc; },
    set: function (v) { this._prop('channelCount', Number(v)); this._cc = Number(v); }
  });
  Object.defineProperty(AudioNode.prototype, 'channelCountMode', {
    get: function () { return this._cm; },
    set: function (v) {
      this._prop('channelCountMode', String(v));
      if (CHANNEL_MODES.indexOf(String(v)) >= 0) this._cm = String(v);
    }
  });
  Object.defineProperty(AudioNode.prototype, 'channelInterpretation', {
    get: function () { return this._ci; },
    set: function (v) {
      this._prop('channelInterpretation', String(v));
      if (INTERPRETATIONS.indexOf(String(v)) >= 0) this._ci = String(v);
    }
  });
  AudioNode.prototype.connect = function (dest, output, input) {
    if (dest instanceof AudioParam) {
      if (dest._t.node === undefined)
        throw named('InvalidAccessError', 'listener 的参数不能接连线');
      call('connect', { from: this._id, to: dest._t.node, out: int(output), param: dest._name });
      return undefined;
    }
    if (!(dest instanceof AudioNode))
      throw new TypeError('connect 的目标必须是 AudioNode 或 AudioParam');
    if (dest.context !== this.context) throw named('InvalidAccessError', '不能跨上下文连线');
    call('connect', { from: this._id, to: dest._id, out: int(output), input: int(input) });
    return dest;
  };
  AudioNode.prototype.disconnect = function (a, b, c) {
    var args = { from: this._id };
    if (typeof a === 'number') {
      args.out = a;
    } else if (a instanceof AudioParam) {
      args.to = a._t.node;
      args.param = a._name;
      if (b !== undefined) args.out = int(b);
    } else if (a instanceof AudioNode) {
      args.to = a._id;
      if (b !== undefined) args.out = int(b);
      if (c !== undefined) args.input = int(c);
    }
    call('disconnect', args);
  };
  AudioNode.prototype.addEventListener = function (type, fn) {
    (this._listeners[type] = this._listeners[type] || []).push(fn);
  };
  AudioNode.prototype.removeEventListener = function (type, fn) {
    var list = this._listeners[type];
    if (list) this._listeners[type] = list.filter(function (f) { return f !== fn; });
  };

  function defineProp(node, name, initial, convert, accept) {
    var value = initial;
    Object.defineProperty(node, name, {
      enumerable: true,
      get: function () { return value; },
      set: function (v) {
        var sent = convert ? convert(v) : v;
        node._prop(name, sent);
        if (!accept || accept.indexOf(sent) >= 0) value = sent;
      }
    });
  }
  function defineLocal(node, name, initial, accept) {
    var value = initial;
    Object.defineProperty(node, name, {
      enumerable: true,
      get: function () { return value; },
      set: function (v) { if (accept.indexOf(v) >= 0) value = v; }
    });
  }

  function makeSource(node) {
    node.onended = null;
    node.start = function (when, offset, duration) {
      var args = { node: node._id, when: when === undefined ? 0 : fin(when, 'when') };
      if (offset !== undefined) args.offset = fin(offset, 'offset');
      if (duration !== undefined) args.duration = fin(duration, 'duration');
      var buf = node._buffer;
      if (buf && buf._dirty) node._prop('bufferRefresh', buf.__sync());
      call('start', args);
      playing.set(node._id, node);
    };
    node.stop = function (when) {
      call('stop', { node: node._id, when: when === undefined ? 0 : fin(when, 'when') });
    };
    return node;
  }

  function frequencyResponse(node) {
    node.getFrequencyResponse = function (freqs, mag, phase) {
      if (!(freqs instanceof Float32Array && mag instanceof Float32Array
        && phase instanceof Float32Array)) throw new TypeError('参数必须是 Float32Array');
      if (freqs.length !== mag.length || freqs.length !== phase.length)
        throw named('InvalidAccessError', '三个数组长度必须相同');
      var r = call('freqResponse', { node: node._id }, new Float32Array(freqs).buffer);
      if (!r.bin) return;
      var n = freqs.length;
      mag.set(new Float32Array(r.bin, 0, n));
      phase.set(new Float32Array(r.bin, n * 4, n));
    };
  }

  function makeAnalyser(node) {
    var fft = 2048;
    var minDb = -100;
    var maxDb = -30;
    var smoothing = 0.8;
    function bad(m) { return named('IndexSizeError', m); }
    Object.defineProperty(node, 'fftSize', {
      get: function () { return fft; },
      set: function (v) {
        v = Number(v);
        if (!(v >= 32 && v <= 32768 && (v & (v - 1)) === 0))
          throw bad('fftSize 必须是 32~32768 的 2 的幂');
        node._prop('fftSize', v);
        fft = v;
      }
    });
    Object.defineProperty(node, 'frequencyBinCount', { get: function () { return fft / 2; } });
    Object.defineProperty(node, 'minDecibels', {
      get: function () { return minDb; },
      set: function (v) {
        v = Number(v);
        if (!(v < maxDb)) throw bad('minDecibels 必须小于 maxDecibels');
        node._prop('minDecibels', v);
        minDb = v;
      }
    });
    Object.defineProperty(node, 'maxDecibels', {
      get: function () { return maxDb; },
      set: function (v) {
        v = Number(v);
        if (!(v > minDb)) throw bad('maxDecibels 必须大于 minDecibels');
        node._prop('maxDecibels', v);
        maxDb = v;
      }
    });
    Object.defineProperty(node, 'smoothingTimeConstant', {
      get: function () { return smoothing; },
      set: function (v) {
        v = Number(v);
        if (!(v >= 0 && v <= 1)) throw bad('smoothingTimeConstant 必须在 0~1');
        node._prop('smoothingTimeConstant', v);
        smoothing = v;
      }
    });
    function reader(what, Type) {
      return function (array) {
        if (!(array instanceof Type)) throw new TypeError('参数类型不对');
        var r = call('analyser', { node: node._id, what: what, n: array.length });
        if (r.bin) array.set(new Type(r.bin, 0, Math.min(array.length,
          r.bin.byteLength / Type.BYTES_PER_ELEMENT)));
      };
    }
    node.getFloatTimeDomainData = reader('floatTime', Float32Array);
    node.getByteTimeDomainData = reader('byteTime', Uint8Array);
    node.getFloatFrequencyData = reader('floatFreq', Float32Array);
    node.getByteFrequencyData = reader('byteFreq', Uint8Array);
  }

  // ---- Context ----
  var OSC_TYPES = ['sine', 'square', 'sawtooth', 'triangle'];
  var FILTER_TYPES = ['lowpass', 'highpass', 'bandpass', 'lowshelf', 'highshelf', 'peaking',
    'notch', 'allpass'];

  function WebAudioContext() {
    var r = call('ctxNew').v;
    var self = this;
    this._id = r.ctx;
    this.sampleRate = r.sampleRate;
    this.onstatechange = null;
    this._state = 'running';
    this._lastTime = 0;
    contexts.set(this._id, this);
    this.destination = new AudioNode(this, 'destination', null, r.dest);
    this.destination.maxChannelCount = 2;
    var big = 3.4028234663852886e38;
    var listener = {};
    var defaults = { positionX: 0, positionY: 0, positionZ: 0, forwardX: 0, forwardY: 0,
      forwardZ: -1, upX: 0, upY: 1, upZ: 0 };
    Object.keys(defaults).forEach(function (k) {
      listener[k] = new AudioParam({ listener: self._id }, k, [defaults[k], -big, big]);
    });
    listener.setPosition = function (x, y, z) {
      listener.positionX.value = x; listener.positionY.value = y; listener.positionZ.value = z;
    };
    listener.setOrientation = function (x, y, z, ux, uy, uz) {
      listener.forwardX.value = x; listener.forwardY.value = y; listener.forwardZ.value = z;
      listener.upX.value = ux; listener.upY.value = uy; listener.upZ.value = uz;
    };
    this.listener = listener;
  }
  var P = WebAudioContext.prototype;
  Object.defineProperty(P, 'state', { get: function () { return this._state; } });
  Object.defineProperty(P, 'currentTime', {
    get: function () {
      if (this._state !== 'closed') this._lastTime = call('time', { ctx: this._id }).v;
      return this._lastTime;
    }
  });
  P._setState = function (s) {
    if (s === this._state) return;
    this._state = s;
    var self = this;
    setTimeout(function () {
      if (typeof self.onstatechange === 'function')
        self.onstatechange({ type: 'statechange', target: self });
    }, 0);
  };
  P._open = function () {
    if (this._state === 'closed') throw named('InvalidStateError', '上下文已经关闭');
  };
  P.createBuffer = function (ch, length, rate) {
    return new AudioBuffer({ numberOfChannels: ch, length: length, sampleRate: rate });
  };
  P.createBufferSource = function () {
    this._open();
    var node = makeSource(new AudioNode(this, 'buffer', {}));
    node._buffer = null;
    defineProp(node, 'loop', false);
    defineProp(node, 'loopStart', 0);
    defineProp(node, 'loopEnd', 0);
    Object.defineProperty(node, 'buffer', {
      get: function () { return node._buffer; },
      set: function (b) {
        if (b !== null && !(b instanceof AudioBuffer)) throw new TypeError('buffer 必须是 AudioBuffer');
        node._prop('buffer', b ? b.__sync() : null);
        node._buffer = b;
      }
    });
    return node;
  };
  P.createOscillator = function () {
    this._open();
    var node = makeSource(new AudioNode(this, 'oscillator', {}));
    var type = 'sine';
    Object.defineProperty(node, 'type', {
      get: function () { return type; },
      set: function (v) {
        node._prop('type', String(v));
        if (OSC_TYPES.indexOf(String(v)) >= 0) type = String(v);
      }
    });
    node.setPeriodicWave = function (w) {
      node._prop('periodicWave', w && w._id);
      type = 'custom';
    };
    return node;
  };
  P.createConstantSource = function () {
    this._open();
    return makeSource(new AudioNode(this, 'constant', {}));
  };
  P.createGain = function () {
    this._open();
    return new AudioNode(this, 'gain', {});
  };
  P.createDelay = function (max) {
    this._open();
    return new AudioNode(this, 'delay', { maxDelayTime: max === undefined ? 1 : max });
  };
  P.createBiquadFilter = function () {
    this._open();
    var node = new AudioNode(this, 'biquad', {});
    defineProp(node, 'type', 'lowpass', String, FILTER_TYPES);
    frequencyResponse(node);
    return node;
  };
  P.createIIRFilter = function (ff, fb) {
    this._open();
    var node = new AudioNode(this, 'iir',
      { feedforward: Array.prototype.slice.call(ff || []), feedback: Array.prototype.slice.call(fb || []) });
    frequencyResponse(node);
    return node;
  };
  P.createWaveShaper = function () {
    this._open();
    var node = new AudioNode(this, 'waveshaper', {});
    var curve = null;
    Object.defineProperty(node, 'curve', {
      get: function () { return curve; },
      set: function (v) {
        if (v === null || v === undefined) node._prop('curve', null);
        else node._prop('curve', null, f32bytes(v));
        curve = v === undefined ? null : v;
      }
    });
    defineLocal(node, 'oversample', 'none', ['none', '2x', '4x']);
    return node;
  };
  P.createDynamicsCompressor = function () {
    this._open();
    var node = new AudioNode(this, 'compressor', {});
    node.reduction = 0;
    return node;
  };
  P.createPanner = function () {
    this._open();
    var node = new AudioNode(this, 'panner', {});
    defineLocal(node, 'panningModel', 'equalpower', ['equalpower', 'HRTF']);
    defineProp(node, 'distanceModel', 'inverse');
    defineProp(node, 'refDistance', 1);
    defineProp(node, 'maxDistance', 10000);
    defineProp(node, 'rolloffFactor', 1);
    defineProp(node, 'coneInnerAngle', 360);
    defineProp(node, 'coneOuterAngle', 360);
    defineProp(node, 'coneOuterGain', 0);
    node.setPosition = function (x, y, z) {
      node.positionX.value = x; node.positionY.value = y; node.positionZ.value = z;
    };
    node.setOrientation = function (x, y, z) {
      node.orientationX.value = x; node.orientationY.value = y; node.orientationZ.value = z;
    };
    return node;
  };
  P.createChannelMerger = function (k) {
    this._open();
    return new AudioNode(this, 'merger', { numberOfInputs: k === undefined ? 6 : k });
  };
  P.createChannelSplitter = function (k) {
    this._open();
    return new AudioNode(this, 'splitter', { numberOfOutputs: k === undefined ? 6 : k });
  };
  P.createAnalyser = function () {
    this._open();
    var node = new AudioNode(this, 'analyser', {});
    makeAnalyser(node);
    return node;
  };
  P.createScriptProcessor = function (size) {
    this._open();
    var node = new AudioNode(this, 'script', {});
    node.bufferSize = size || 4096;
    node.onaudioprocess = null;
    return node;
  };
  P.createPeriodicWave = function (real, imag, opts) {
    var args = { disableNormalization: !!(opts && opts.disableNormalization) };
    if (real) args.real = Array.prototype.slice.call(real);
    if (imag) args.imag = Array.prototype.slice.call(imag);
    return { _id: call('wave', args).v.wave };
  };
  P.decodeAudioData = function (data, success, fail) {
    var ctx = this;
    return new Promise(function (resolve, reject) {
      function failWith(m) {
        var err = { errMsg: 'decodeAudioData:fail ' + m };
        if (typeof fail === 'function') try { fail(err); } catch (e) { logError(e); }
        reject(err);
      }
      var bytes = data instanceof ArrayBuffer ? data
        : (data && data.buffer instanceof ArrayBuffer ? data : null);
      if (!bytes) return failWith('data 必须是 ArrayBuffer');
      var job;
      try {
        job = call('decode', { ctx: ctx._id }, bytes).v.job;
      } catch (e) {
        return failWith(e.message);
      }
      decodes.set(job, { success: success, fail: fail, resolve: resolve, reject: reject });
    });
  };
  P._mode = function (op, target) {
    if (this._state === 'closed')
      return Promise.reject(named('InvalidStateError', '上下文已经关闭'));
    if (this._state === target) return Promise.resolve();
    try {
      call(op, { ctx: this._id });
    } catch (e) {
      return Promise.reject(e);
    }
    this._setState(target);
    return Promise.resolve();
  };
  P.suspend = function () { return this._mode('suspend', 'suspended'); };
  P.resume = function () { return this._mode('resume', 'running'); };
  P.close = function () {
    if (this._state !== 'closed') {
      this._lastTime = this.currentTime;
      call('close', { ctx: this._id });
      contexts.delete(this._id);
      this._setState('closed');
    }
    return Promise.resolve();
  };

  g.__webAudioEvent = function (ev) {
    if (!ev) return;
    if (ev.type === 'state') {
      var ctx = contexts.get(ev.ctx);
      if (ctx) ctx._setState(ev.state);
      return;
    }
    if (ev.type === 'ended') {
      var node = playing.get(ev.node);
      if (!node) return;
      playing.delete(ev.node);
      var e = { type: 'ended', target: node };
      if (typeof node.onended === 'function') try { node.onended(e); } catch (x) { logError(x); }
      (node._listeners.ended || []).slice().forEach(function (fn) {
        try { fn(e); } catch (x) { logError(x); }
      });
      return;
    }
    var d = decodes.get(ev.job);
    if (!d) return;
    decodes.delete(ev.job);
    if (ev.type === 'decoded') {
      var buf = new AudioBuffer(
        { numberOfChannels: ev.channels, length: ev.length, sampleRate: ev.sampleRate }, ev.buf);
      if (typeof d.success === 'function') try { d.success(buf); } catch (x) { logError(x); }
      d.resolve(buf);
    } else {
      var err = { errMsg: ev.errMsg };
      if (typeof d.fail === 'function') try { d.fail(err); } catch (x) { logError(x); }
      d.reject(err);
    }
  };

  if (wx) wx.createWebAudioContext = function () { return new WebAudioContext(); };
})();
