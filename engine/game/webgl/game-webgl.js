// The WebGL contexts of mini-game canvases: WebGLRenderingContext and WebGL2RenderingContext
// over the "__game_gl" native (one call per WebGL method: canvas id, op index, arguments),
// the WebGL object classes and getContext's hook (__gameWebGL).
(function () {
  var g = globalThis;
  if (typeof g.__game_gl !== 'function' || typeof g.__game_gl_ops !== 'function') return;
  var GL = g.__game_gl;
  var OP = {};
  var names = g.__game_gl_ops();
  for (var i = 0; i < names.length; i++) OP[names[i]] = i;
  var K = g.__glConsts || {};

  var INVALID_ENUM = 0x500, INVALID_VALUE = 0x501, INVALID_OPERATION = 0x502;

  function GlObject(ctx, name) {
    this.__ctx = ctx;
    this.__name = name;
    this.__deleted = false;
  }
  function kind(label) {
    var C = function () { throw new TypeError('Illegal constructor'); };
    C.prototype = Object.create(GlObject.prototype);
    C.prototype.constructor = C;
    Object.defineProperty(C, 'name', { value: label });
    g[label] = C;
    return C;
  }
  var WebGLBuffer = kind('WebGLBuffer');
  var WebGLShader = kind('WebGLShader');
  var WebGLProgram = kind('WebGLProgram');
  var WebGLTexture = kind('WebGLTexture');
  var WebGLFramebuffer = kind('WebGLFramebuffer');
  var WebGLRenderbuffer = kind('WebGLRenderbuffer');
  var WebGLUniformLocation = kind('WebGLUniformLocation');
  function wrap(C, ctx, name) {
    if (name === null || name === undefined) return null;
    var o = Object.create(C.prototype);
    GlObject.call(o, ctx, name);
    o.__gen = ctx.__gen;
    var table = ctx.__objs[C.name] || (ctx.__objs[C.name] = {});
    table[name] = o;
    return o;
  }
  // The wrapper of a name the native answered, or null.
  function lookup(ctx, label, name) {
    var table = ctx.__objs[label];
    if (!name || !table) return null;
    var o = table[name];
    return o && o.__gen === ctx.__gen ? o : null;
  }
  function WebGLActiveInfo() {}
  g.WebGLActiveInfo = WebGLActiveInfo;

  function WebGLRenderingContext() { throw new TypeError('Illegal constructor'); }
  var P = WebGLRenderingContext.prototype;
  g.WebGLRenderingContext = WebGLRenderingContext;
  function WebGL2RenderingContext() { throw new TypeError('Illegal constructor'); }
  WebGL2RenderingContext.prototype = Object.create(P);
  WebGL2RenderingContext.prototype.constructor = WebGL2RenderingContext;
  g.WebGL2RenderingContext = WebGL2RenderingContext;
  for (var k in K) {
    var d = { value: K[k], enumerable: true };
    Object.defineProperty(P, k, d);
    Object.defineProperty(WebGLRenderingContext, k, d);
    Object.defineProperty(WebGL2RenderingContext, k, d);
  }

  function call(ctx, op) {
    var args = [ctx.__cid, op];
    for (var i = 2; i < arguments.length; i++) args.push(arguments[i]);
    return GL.apply(null, args);
  }
  function synth(ctx, code) { GL(ctx.__cid, OP._synthError, code); }
  // An object argument: null gives 0; another context's object or a deleted one records
  // INVALID_OPERATION and gives -1; a required object that is null throws.
  function check(ctx, o, C, required, deletedOk) {
    if (o === null || o === undefined) {
      if (required) throw new TypeError('参数不是 ' + C.name);
      return 0;
    }
    if (!(o instanceof C)) throw new TypeError('参数不是 ' + C.name);
    if (o.__ctx !== ctx || o.__gen !== ctx.__gen || (o.__deleted && !deletedOk)) {
      synth(ctx, INVALID_OPERATION);
      return -1;
    }
    return o.__name;
  }

  // Methods that pass their arguments straight through.
  var plain = ['activeTexture', 'blendColor', 'blendEquation', 'blendEquationSeparate',
    'blendFunc', 'blendFuncSeparate', 'clearColor', 'clearDepth', 'clearStencil', 'colorMask',
    'cullFace', 'depthFunc', 'depthMask', 'depthRange', 'disable', 'enable', 'frontFace', 'hint',
    'isEnabled', 'lineWidth', 'pixelStorei', 'polygonOffset', 'sampleCoverage', 'scissor',
    'stencilFunc', 'stencilFuncSeparate', 'stencilMask', 'stencilMaskSeparate', 'stencilOp',
    'stencilOpSeparate', 'viewport', 'clear', 'finish', 'flush',
    'enableVertexAttribArray', 'disableVertexAttribArray', 'drawArrays'];
  var ARITY = { activeTexture: 1, blendColor: 4, blendEquation: 1, blendEquationSeparate: 2,
    blendFunc: 2, blendFuncSeparate: 4, clearColor: 4, clearDepth: 1, clearStencil: 1,
    colorMask: 4, cullFace: 1, depthFunc: 1, depthMask: 1, depthRange: 2, disable: 1,
    enable: 1, frontFace: 1, hint: 2, isEnabled: 1, lineWidth: 1, pixelStorei: 2,
    polygonOffset: 2, sampleCoverage: 2, scissor: 4, stencilFunc: 3, stencilFuncSeparate: 4,
    stencilMask: 1, stencilMaskSeparate: 2, stencilOp: 3, stencilOpSeparate: 4, viewport: 4,
    clear: 1, finish: 0, flush: 0, getError: 0, enableVertexAttribArray: 1,
    disableVertexAttribArray: 1, drawArrays: 3 };
  plain.forEach(function (name) {
    var op = OP[name], n = ARITY[name];
    P[name] = function () {
      var args = [this.__cid, op];
      // Arguments the game left out pass as undefined.
      for (var i = 0; i < n; i++) args.push(arguments[i]);
      return GL.apply(null, args);
    };
  });

  P.getError = function () {
    if (this.__pendingLostErr) {
      this.__pendingLostErr = false;
      return INVALID_OPERATION;
    }
    return GL(this.__cid, OP.getError);
  };
  P.getSupportedExtensions = function () {
    if (this.__lost) return null;
    return call(this, OP.getSupportedExtensions) || [];
  };
  // The extension objects: their constants and methods, by the name the table writes.
  var EXTS = {
    EXT_blend_minmax: { MIN_EXT: 0x8007, MAX_EXT: 0x8008 },
    EXT_color_buffer_float: {},
    EXT_frag_depth: {},
    EXT_shader_texture_lod: {},
    EXT_texture_filter_anisotropic: { TEXTURE_MAX_ANISOTROPY_EXT: 0x84FE,
      MAX_TEXTURE_MAX_ANISOTROPY_EXT: 0x84FF },
    KHR_parallel_shader_compile: { COMPLETION_STATUS_KHR: 0x91B1 },
    OES_element_index_uint: {},
    OES_standard_derivatives: { FRAGMENT_SHADER_DERIVATIVE_HINT_OES: 0x8B8B },
    WEBGL_debug_renderer_info: { UNMASKED_VENDOR_WEBGL: 0x9245, UNMASKED_RENDERER_WEBGL: 0x9246 },
    WEBGL_debug_shaders: {
      getTranslatedShaderSource: function (s) {
        var ctx = this.__gl;
        if (!(s instanceof WebGLShader) || s.__ctx !== ctx || s.__gen !== ctx.__gen) return '';
        return '';
      }
    },
    WEBGL_lose_context: null
  };
  var EXT_KEYS = {};
  Object.keys(EXTS).forEach(function (name) { EXT_KEYS[name.toLowerCase()] = name; });
  P.getExtension = function (name) {
    if (this.__lost) return null;
    var key = String(name).toLowerCase();
    if (this.__ext[key]) return this.__ext[key];
    var real = EXT_KEYS[key];
    if (!real || call(this, OP._getExtension, real) !== true) return null;
    var ext;
    if (real === 'WEBGL_lose_context') {
      ext = new WEBGL_lose_context(this);
    } else {
      ext = {};
      Object.defineProperty(ext, '__gl', { value: this });
      var members = EXTS[real];
      for (var m in members) ext[m] = members[m];
    }
    this.__ext[key] = ext;
    return ext;
  };
  var BINDINGS = { 0x8894: 'WebGLBuffer', 0x8895: 'WebGLBuffer', 0x8F36: 'WebGLBuffer',
    0x8F37: 'WebGLBuffer', 0x88ED: 'WebGLBuffer', 0x88EF: 'WebGLBuffer', 0x8C8F: 'WebGLBuffer',
    0x8A28: 'WebGLBuffer', 0x8CA6: 'WebGLFramebuffer', 0x8CAA: 'WebGLFramebuffer',
    0x8CA7: 'WebGLRenderbuffer', 0x8069: 'WebGLTexture', 0x8514: 'WebGLTexture',
    0x8C1D: 'WebGLTexture', 0x806A: 'WebGLTexture', 0x85B5: 'WebGLVertexArrayObject',
    0x8919: 'WebGLSampler', 0x8E25: 'WebGLTransformFeedback' };
  P.getParameter = function (pname) {
    if (this.__lost) return null;
    var two = this instanceof WebGL2RenderingContext;
    switch (pname) {
      case 0x1F00: return 'WebKit';
      case 0x1F01: return 'WebKit WebGL';
      case 0x1F02: return two ? 'WebGL 2.0 (OpenGL ES 3.0 Chromium)' : 'WebGL 1.0 (OpenGL ES 2.0 Chromium)';
      case 0x8B8C: return two ? 'WebGL GLSL ES 3.00 (OpenGL ES GLSL ES 3.0 Chromium)'
        : 'WebGL GLSL ES 1.0 (OpenGL ES GLSL ES 1.0 Chromium)';
      case 0x8B8D: return this.__program || null;
    }
    var answer = call(this, OP.getParameter, pname);
    var label = BINDINGS[pname];
    if (label && typeof answer === 'number') return lookup(this, label, answer);
    return answer;
  };
  function WebGLShaderPrecisionFormat() { throw new TypeError('Illegal constructor'); }
  g.WebGLShaderPrecisionFormat = WebGLShaderPrecisionFormat;
  P.getShaderPrecisionFormat = function (shaderType, precisionType) {
    if (this.__lost) return null;
    var r = call(this, OP.getShaderPrecisionFormat, shaderType, precisionType);
    if (!r) return null;
    var f = Object.create(WebGLShaderPrecisionFormat.prototype);
    f.rangeMin = r[0];
    f.rangeMax = r[1];
    f.precision = r[2];
    return f;
  };

  function WEBGL_lose_context(ctx) { Object.defineProperty(this, '__gl', { value: ctx }); }
  WEBGL_lose_context.prototype.loseContext = function () {
    var ctx = this.__gl;
    if (ctx.__lost) {
      ctx.__pendingLostErr = true;
      return;
    }
    ctx.__byApi = true;
    ctx.__lost = true;
    g.__game_gl_lose(ctx.__cid);
  };
  WEBGL_lose_context.prototype.restoreContext = function () {
    var ctx = this.__gl;
    if (ctx.__lost && ctx.__byApi && ctx.__lostSeen && ctx.__restorable) {
      scheduleRestore(ctx);
      return;
    }
    if (ctx.__lost) ctx.__pendingLostErr = true;
    else synth(ctx, INVALID_OPERATION);
  };
  function scheduleRestore(ctx) {
    setTimeout(function () { g.__game_gl_restore(ctx.__cid); }, 0);
  }

  function WebGLContextEvent() { throw new TypeError('Illegal constructor'); }
  g.WebGLContextEvent = WebGLContextEvent;
  function contextEvent(type, canvas) {
    var e = Object.create(WebGLContextEvent.prototype);
    var prevented = false;
    e.type = type;
    e.statusMessage = '';
    e.target = e.currentTarget = canvas;
    e.preventDefault = function () { prevented = true; };
    Object.defineProperty(e, 'defaultPrevented', { get: function () { return prevented; } });
    return e;
  }
  var byId = {};
  // A context event the engine delivers at the end of a frame.
  g.__gameGlEvent = function (id, type) {
    var ctx = byId[id];
    if (!ctx) return;
    var canvas = ctx.canvas;
    var e = contextEvent(type, canvas);
    if (type === 'webglcontextlost') {
      ctx.__lost = true;
      ctx.__lostSeen = true;
      ctx.__restorable = false;
      if (typeof canvas.dispatchEvent === 'function') canvas.dispatchEvent(e);
      if (e.defaultPrevented) ctx.__restorable = true;
      if (ctx.__restorable && !ctx.__byApi) scheduleRestore(ctx);
    } else if (type === 'webglcontextrestored') {
      ctx.__lost = false;
      ctx.__byApi = false;
      ctx.__lostSeen = false;
      ctx.__gen++;
      if (typeof canvas.dispatchEvent === 'function') canvas.dispatchEvent(e);
    }
  };

  P.getContextAttributes = function () {
    if (this.__lost) return null;
    var a = this.__attrs, out = {};
    for (var key in a) if (key.slice(0, 2) !== '__') out[key] = a[key];
    return out;
  };
  P.isContextLost = function () { return !!this.__lost; };
  Object.defineProperty(P, 'drawingBufferWidth', {
    get: function () { return this.canvas.width; }, configurable: true });
  Object.defineProperty(P, 'drawingBufferHeight', {
    get: function () { return this.canvas.height; }, configurable: true });

  P.createBuffer = function () { return wrap(WebGLBuffer, this, call(this, OP.createBuffer)); };
  P.deleteBuffer = function (b) {
    var name = check(this, b, WebGLBuffer, false, true);
    if (name <= 0 || b.__deleted) return;
    b.__deleted = true;
    call(this, OP.deleteBuffer, name);
  };
  P.isBuffer = function (b) {
    return b instanceof WebGLBuffer && b.__ctx === this && !b.__deleted && !!b.__bound;
  };
  P.bindBuffer = function (target, b) {
    var name = check(this, b, WebGLBuffer, false, false);
    if (name < 0) return;
    if (b) {
      var element = target === K.ELEMENT_ARRAY_BUFFER;
      if (b.__element !== undefined && b.__element !== element) {
        synth(this, INVALID_OPERATION);
        return;
      }
      b.__element = element;
      b.__bound = true;
    }
    call(this, OP.bindBuffer, target, name);
  };
  P.bufferData = function (target, data, usage) {
    if (typeof data === 'number') {
      call(this, OP._bufferDataSize, target, data, usage);
      return;
    }
    if (data === null || data === undefined) {
      synth(this, INVALID_VALUE);
      return;
    }
    if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data))
      throw new TypeError('bufferData: 参数不是 ArrayBuffer 或 ArrayBufferView');
    call(this, OP.bufferData, target, data, usage);
  };
  P.bufferSubData = function (target, offset, data) {
    if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data))
      throw new TypeError('bufferSubData: 参数不是 ArrayBuffer 或 ArrayBufferView');
    call(this, OP.bufferSubData, target, offset, data);
  };
  P.vertexAttribPointer = function (index, size, type, normalized, stride, offset) {
    call(this, OP.vertexAttribPointer, index, size, type, normalized, stride, offset);
  };

  P.createShader = function (type) {
    if (type !== K.VERTEX_SHADER && type !== K.FRAGMENT_SHADER) {
      synth(this, INVALID_ENUM);
      return null;
    }
    var s = wrap(WebGLShader, this, call(this, OP.createShader, type));
    if (s) { s.__type = type; s.__source = ''; }
    return s;
  };
  P.deleteShader = function (s) {
    var name = check(this, s, WebGLShader, false, true);
    if (name <= 0 || s.__deleted) return;
    s.__deleted = true;
    call(this, OP.deleteShader, name);
  };
  P.shaderSource = function (s, source) {
    var name = check(this, s, WebGLShader, true, false);
    if (name < 0) return;
    s.__source = String(source);
    call(this, OP.shaderSource, name, s.__source);
  };
  P.getShaderSource = function (s) {
    return check(this, s, WebGLShader, true, true) < 0 ? null : s.__source;
  };
  P.compileShader = function (s) {
    var name = check(this, s, WebGLShader, true, false);
    if (name >= 0) call(this, OP.compileShader, name);
  };
  P.getShaderParameter = function (s, pname) {
    var name = check(this, s, WebGLShader, true, true);
    if (name < 0 || this.__lost) return null;
    if (pname === K.SHADER_TYPE) return s.__type;
    if (pname === K.DELETE_STATUS) return s.__deleted;
    if (pname !== K.COMPILE_STATUS) {
      synth(this, INVALID_ENUM);
      return null;
    }
    return call(this, OP.getShaderParameter, name, pname);
  };
  P.getShaderInfoLog = function (s) {
    var name = check(this, s, WebGLShader, true, true);
    return name < 0 ? null : call(this, OP.getShaderInfoLog, name);
  };
  P.createProgram = function () {
    var p = wrap(WebGLProgram, this, call(this, OP.createProgram));
    if (p) { p.__links = 0; p.__linked = false; p.__shaders = []; }
    return p;
  };
  P.deleteProgram = function (p) {
    var name = check(this, p, WebGLProgram, false, true);
    if (name <= 0 || p.__deleted) return;
    p.__deleted = true;
    call(this, OP.deleteProgram, name);
  };
  P.attachShader = function (p, s) {
    var pn = check(this, p, WebGLProgram, true, false);
    var sn = pn < 0 ? -1 : check(this, s, WebGLShader, true, false);
    if (pn < 0 || sn < 0) return;
    if (p.__shaders.indexOf(s) >= 0) {
      synth(this, INVALID_OPERATION);
      return;
    }
    p.__shaders.push(s);
    call(this, OP.attachShader, pn, sn);
  };
  P.getAttachedShaders = function (p) {
    return check(this, p, WebGLProgram, true, false) < 0 ? null : p.__shaders.slice();
  };
  P.linkProgram = function (p) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name < 0) return;
    p.__links++;
    call(this, OP.linkProgram, name);
    p.__linked = call(this, OP.getProgramParameter, name, K.LINK_STATUS) === true;
  };
  P.useProgram = function (p) {
    var name = check(this, p, WebGLProgram, false, false);
    if (name < 0) return;
    if (p && !p.__linked) {
      synth(this, INVALID_OPERATION);
      return;
    }
    call(this, OP.useProgram, name);
    this.__program = p || null;
  };
  P.getProgramParameter = function (p, pname) {
    var name = check(this, p, WebGLProgram, true, true);
    if (name < 0 || this.__lost) return null;
    if (pname === K.DELETE_STATUS) return p.__deleted;
    return call(this, OP.getProgramParameter, name, pname);
  };
  P.getProgramInfoLog = function (p) {
    var name = check(this, p, WebGLProgram, true, true);
    return name < 0 ? null : call(this, OP.getProgramInfoLog, name);
  };
  function validName(name) {
    return name.length <= 256 && !/^(webgl_|_webgl_)/.test(name);
  }
  P.getAttribLocation = function (p, attr) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name < 0) return -1;
    if (!p.__linked) {
      synth(this, INVALID_OPERATION);
      return -1;
    }
    attr = String(attr);
    if (!validName(attr)) return -1;
    return call(this, OP.getAttribLocation, name, attr);
  };
  P.getUniformLocation = function (p, uniform) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name < 0) return null;
    if (!p.__linked) {
      synth(this, INVALID_OPERATION);
      return null;
    }
    uniform = String(uniform);
    if (!validName(uniform)) return null;
    var at = call(this, OP.getUniformLocation, name, uniform);
    if (at === null || at === undefined) return null;
    var loc = wrap(WebGLUniformLocation, this, at);
    loc.__program = p;
    loc.__links = p.__links;
    return loc;
  };
  P.uniform4f = function (loc, x, y, z, w) {
    if (loc === null || loc === undefined) return;
    if (!(loc instanceof WebGLUniformLocation)) throw new TypeError('参数不是 WebGLUniformLocation');
    if (loc.__ctx !== this || loc.__gen !== this.__gen || loc.__links !== loc.__program.__links) {
      synth(this, INVALID_OPERATION);
      return;
    }
    call(this, OP.uniform4f, loc.__name, x, y, z, w);
  };

  // getContext('webgl' | 'webgl2'): a context for the canvas, or null when none can be made.
  g.__gameWebGL = function (canvas, type, attributes) {
    var version = type === 'webgl2' ? 2 : 1;
    var text = g.__game_gl_create(canvas.__id, version, JSON.stringify(attributes || {}));
    if (typeof text !== 'string') return null;
    var ctx = Object.create(version === 2 ? WebGL2RenderingContext.prototype : P);
    Object.defineProperty(ctx, '__cid', { value: canvas.__id });
    Object.defineProperty(ctx, 'canvas', { value: canvas, enumerable: true });
    ctx.__attrs = JSON.parse(text);
    ctx.__lost = false;
    ctx.__gen = 0;
    ctx.__objs = {};
    ctx.__ext = {};
    ctx.__program = null;
    byId[canvas.__id] = ctx;
    return ctx;
  };
})();
