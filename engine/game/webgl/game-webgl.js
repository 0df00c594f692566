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
  var WebGLVertexArrayObject = kind('WebGLVertexArrayObject');
  function wrap(C, ctx, name) {
    if (name === null || name === undefined) {
      if (!ctx.__lost) return null;
      // A lost context still hands out objects, dead ones no context takes.
      var dead = Object.create(C.prototype);
      GlObject.call(dead, ctx, 0);
      dead.__gen = -1;
      return dead;
    }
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
  var K2 = g.__glConsts2 || {};
  for (var k2 in K2) {
    var d2 = { value: K2[k2], enumerable: true };
    Object.defineProperty(WebGL2RenderingContext.prototype, k2, d2);
    Object.defineProperty(WebGL2RenderingContext, k2, d2);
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
    'enableVertexAttribArray', 'disableVertexAttribArray', 'drawArrays', 'drawElements',
    'vertexAttrib1f', 'vertexAttrib2f', 'vertexAttrib3f', 'vertexAttrib4f', 'texParameterf',
    'texParameteri', 'getTexParameter', 'generateMipmap', 'copyTexImage2D', 'copyTexSubImage2D',
    'checkFramebufferStatus', 'getBufferParameter',
    'getRenderbufferParameter', 'getFramebufferAttachmentParameter'];
  var ARITY = { activeTexture: 1, blendColor: 4, blendEquation: 1, blendEquationSeparate: 2,
    blendFunc: 2, blendFuncSeparate: 4, clearColor: 4, clearDepth: 1, clearStencil: 1,
    colorMask: 4, cullFace: 1, depthFunc: 1, depthMask: 1, depthRange: 2, disable: 1,
    enable: 1, frontFace: 1, hint: 2, isEnabled: 1, lineWidth: 1, pixelStorei: 2,
    polygonOffset: 2, sampleCoverage: 2, scissor: 4, stencilFunc: 3, stencilFuncSeparate: 4,
    stencilMask: 1, stencilMaskSeparate: 2, stencilOp: 3, stencilOpSeparate: 4, viewport: 4,
    clear: 1, finish: 0, flush: 0, getError: 0, enableVertexAttribArray: 1,
    disableVertexAttribArray: 1, drawArrays: 3, drawElements: 4, vertexAttrib1f: 2,
    vertexAttrib2f: 3, vertexAttrib3f: 4, vertexAttrib4f: 5, texParameterf: 3, texParameteri: 3,
    getTexParameter: 2, generateMipmap: 1, copyTexImage2D: 8, copyTexSubImage2D: 8,
    checkFramebufferStatus: 1, renderbufferStorage: 4, getBufferParameter: 2,
    getRenderbufferParameter: 2, getFramebufferAttachmentParameter: 3 };
  // Straight calls for the common arities: building an argument array for apply cost more
  // than the native call itself. Arguments the game left out pass as undefined.
  function passThrough(op, n) {
    switch (n) {
      case 0: return function () { return GL(this.__cid, op); };
      case 1: return function (a) { return GL(this.__cid, op, a); };
      case 2: return function (a, b) { return GL(this.__cid, op, a, b); };
      case 3: return function (a, b, c) { return GL(this.__cid, op, a, b, c); };
      case 4: return function (a, b, c, d) { return GL(this.__cid, op, a, b, c, d); };
      case 5: return function (a, b, c, d, e) { return GL(this.__cid, op, a, b, c, d, e); };
    }
    return function () {
      var args = [this.__cid, op];
      for (var i = 0; i < n; i++) args.push(arguments[i]);
      return GL.apply(null, args);
    };
  }
  plain.forEach(function (name) { P[name] = passThrough(OP[name], ARITY[name]); });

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
  // The ASTC formats in block-size order, linear from 0x93B0 and sRGB from 0x93D0.
  function astc() {
    var sizes = ['4x4', '5x4', '5x5', '6x5', '6x6', '8x5', '8x6', '8x8', '10x5', '10x6', '10x8',
      '10x10', '12x10', '12x12'];
    var out = { getSupportedProfiles: function () { return ['ldr']; } };
    sizes.forEach(function (size, i) {
      out['COMPRESSED_RGBA_ASTC_' + size + '_KHR'] = 0x93B0 + i;
      out['COMPRESSED_SRGB8_ALPHA8_ASTC_' + size + '_KHR'] = 0x93D0 + i;
    });
    return out;
  }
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
    OES_texture_float: {},
    OES_texture_float_linear: {},
    OES_texture_half_float: { HALF_FLOAT_OES: 0x8D61 },
    OES_texture_half_float_linear: {},
    WEBGL_debug_renderer_info: { UNMASKED_VENDOR_WEBGL: 0x9245, UNMASKED_RENDERER_WEBGL: 0x9246 },
    WEBGL_compressed_texture_s3tc: { COMPRESSED_RGB_S3TC_DXT1_EXT: 0x83F0,
      COMPRESSED_RGBA_S3TC_DXT1_EXT: 0x83F1, COMPRESSED_RGBA_S3TC_DXT3_EXT: 0x83F2,
      COMPRESSED_RGBA_S3TC_DXT5_EXT: 0x83F3 },
    WEBGL_compressed_texture_s3tc_srgb: { COMPRESSED_SRGB_S3TC_DXT1_EXT: 0x8C4C,
      COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT: 0x8C4D, COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT: 0x8C4E,
      COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT: 0x8C4F },
    WEBGL_compressed_texture_etc1: { COMPRESSED_RGB_ETC1_WEBGL: 0x8D64 },
    WEBGL_compressed_texture_etc: { COMPRESSED_R11_EAC: 0x9270, COMPRESSED_SIGNED_R11_EAC: 0x9271,
      COMPRESSED_RG11_EAC: 0x9272, COMPRESSED_SIGNED_RG11_EAC: 0x9273, COMPRESSED_RGB8_ETC2: 0x9274,
      COMPRESSED_SRGB8_ETC2: 0x9275, COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2: 0x9276,
      COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2: 0x9277, COMPRESSED_RGBA8_ETC2_EAC: 0x9278,
      COMPRESSED_SRGB8_ALPHA8_ETC2_EAC: 0x9279 },
    WEBGL_compressed_texture_pvrtc: { COMPRESSED_RGB_PVRTC_4BPPV1_IMG: 0x8C00,
      COMPRESSED_RGB_PVRTC_2BPPV1_IMG: 0x8C01, COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: 0x8C02,
      COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: 0x8C03 },
    WEBGL_compressed_texture_astc: astc(),
    EXT_texture_compression_bptc: { COMPRESSED_RGBA_BPTC_UNORM_EXT: 0x8E8C,
      COMPRESSED_SRGB_ALPHA_BPTC_UNORM_EXT: 0x8E8D, COMPRESSED_RGB_BPTC_SIGNED_FLOAT_EXT: 0x8E8E,
      COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_EXT: 0x8E8F },
    EXT_texture_compression_rgtc: { COMPRESSED_RED_RGTC1_EXT: 0x8DBB,
      COMPRESSED_SIGNED_RED_RGTC1_EXT: 0x8DBC, COMPRESSED_RED_GREEN_RGTC2_EXT: 0x8DBD,
      COMPRESSED_SIGNED_RED_GREEN_RGTC2_EXT: 0x8DBE },
    WEBGL_debug_shaders: {
      getTranslatedShaderSource: function (s) {
        var ctx = this.__gl;
        if (!(s instanceof WebGLShader) || s.__ctx !== ctx || s.__gen !== ctx.__gen) return '';
        return '';
      }
    },
    WEBGL_lose_context: null,
    ANGLE_instanced_arrays: {
      VERTEX_ATTRIB_ARRAY_DIVISOR_ANGLE: 0x88FE,
      drawArraysInstancedANGLE: function (mode, first, count, n) {
        call(this.__gl, OP.drawArraysInstanced, mode, first, count, n);
      },
      drawElementsInstancedANGLE: function (mode, count, type, offset, n) {
        call(this.__gl, OP.drawElementsInstanced, mode, count, type, offset, n);
      },
      vertexAttribDivisorANGLE: function (index, divisor) {
        call(this.__gl, OP.vertexAttribDivisor, index, divisor);
      }
    },
    OES_vertex_array_object: {
      VERTEX_ARRAY_BINDING_OES: 0x85B5,
      createVertexArrayOES: function () { return createVertexArray(this.__gl); },
      deleteVertexArrayOES: function (v) { deleteVertexArray(this.__gl, v); },
      bindVertexArrayOES: function (v) { bindVertexArray(this.__gl, v); },
      isVertexArrayOES: function (v) { return isVertexArray(this.__gl, v); }
    }
  };
  function createVertexArray(ctx) {
    return wrap(WebGLVertexArrayObject, ctx, call(ctx, OP.createVertexArray));
  }
  function deleteVertexArray(ctx, v) {
    var name = check(ctx, v, WebGLVertexArrayObject, false, true);
    if (name <= 0 || v.__deleted) return;
    v.__deleted = true;
    call(ctx, OP.deleteVertexArray, name);
  }
  function bindVertexArray(ctx, v) {
    var name = check(ctx, v, WebGLVertexArrayObject, false, false);
    if (name < 0) return;
    if (v) v.__bound = true;
    call(ctx, OP.bindVertexArray, name);
    ctx.__vao = v || null;
  }
  function isVertexArray(ctx, v) {
    return !ctx.__lost && v instanceof WebGLVertexArrayObject && v.__ctx === ctx &&
      v.__gen === ctx.__gen && !v.__deleted && !!v.__bound;
  }
  g.__glVertexArrays = { create: createVertexArray, remove: deleteVertexArray,
    bind: bindVertexArray, is: isVertexArray };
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
    // Any buffer may be bound for copying; otherwise a buffer keeps the kind it was first
    // bound as (indices or not).
    var copying = target === 0x8F36 || target === 0x8F37;
    if (b && !copying) {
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
    var owner = this.__vao || this;
    (owner.__offsets || (owner.__offsets = {}))[index] = offset;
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
    loc.__uniform = uniform;
    return loc;
  };
  // The native location of a uniform location argument, or null when the call must do
  // nothing (null location, or an error recorded).
  function location(ctx, loc) {
    if (loc === null || loc === undefined) return null;
    if (!(loc instanceof WebGLUniformLocation)) throw new TypeError('参数应当是 WebGLUniformLocation');
    if (loc.__ctx !== ctx || loc.__gen !== ctx.__gen || loc.__links !== loc.__program.__links
        || loc.__program !== ctx.__program) {
      synth(ctx, INVALID_OPERATION);
      return null;
    }
    return loc.__name;
  }
  ['uniform1f', 'uniform2f', 'uniform3f', 'uniform4f', 'uniform1i', 'uniform2i', 'uniform3i',
    'uniform4i'].forEach(function (name) {
    var op = OP[name];
    P[name] = function (loc, x, y, z, w) {
      var at = location(this, loc);
      if (at !== null) GL(this.__cid, op, at, x, y, z, w);
    };
  });
  // Values as a typed array of the class: used as it is, or copied from anything with a length.
  function typedOf(C, v, label) {
    if (v instanceof C) return v;
    if (v === null || v === undefined || typeof v.length !== 'number')
      throw new TypeError('参数应当是 ' + label + ' 或数组');
    return new C(v);
  }
  g.__glTypedOf = typedOf;
  [1, 2, 3, 4].forEach(function (n) {
    P['uniform' + n + 'fv'] = function (loc, v) {
      var at = location(this, loc);
      if (at !== null) call(this, OP._uniformfv, at, n, typedOf(Float32Array, v, 'Float32Array'));
    };
    P['uniform' + n + 'iv'] = function (loc, v) {
      var at = location(this, loc);
      if (at !== null) call(this, OP._uniformiv, at, n, typedOf(Int32Array, v, 'Int32Array'));
    };
    if (n > 1)
      P['uniformMatrix' + n + 'fv'] = function (loc, transpose, v) {
        var at = location(this, loc);
        if (at !== null)
          call(this, OP._uniformMatrix, at, n, n, transpose, typedOf(Float32Array, v, 'Float32Array'));
      };
  });
  g.__glLocation = location;

  function activeInfo(r) {
    if (!r) return null;
    var info = Object.create(WebGLActiveInfo.prototype);
    info.size = r.size;
    info.type = r.type;
    info.name = r.name;
    return info;
  }
  P.getUniform = function (p, loc) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name < 0) return null;
    if (!(loc instanceof WebGLUniformLocation))
      throw new TypeError('getUniform：第二个参数应当是 WebGLUniformLocation');
    if (loc.__ctx !== this || loc.__gen !== this.__gen || loc.__program !== p ||
        loc.__links !== p.__links) {
      synth(this, INVALID_OPERATION);
      return null;
    }
    return call(this, OP.getUniform, name, loc.__name, loc.__uniform);
  };
  [1, 2, 3, 4].forEach(function (n) {
    P['vertexAttrib' + n + 'fv'] = function (index, v) {
      call(this, OP._vertexAttribfv, index, n, typedOf(Float32Array, v, 'Float32Array'));
    };
  });
  P.getVertexAttrib = function (index, pname) {
    if (this.__lost) return null;
    var r = call(this, OP.getVertexAttrib, index, pname);
    return pname === 0x889F ? lookup(this, 'WebGLBuffer', r) : r;
  };
  P.getVertexAttribOffset = function (index, pname) {
    if (pname !== 0x8645) { synth(this, INVALID_ENUM); return 0; }
    var owner = this.__vao || this, offsets = owner.__offsets || {};
    return offsets[index] || 0;
  };
  P.getActiveAttrib = function (p, index) {
    var name = check(this, p, WebGLProgram, true, false);
    return name < 0 ? null : activeInfo(call(this, OP.getActiveAttrib, name, index));
  };
  P.getActiveUniform = function (p, index) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name < 0) return null;
    var r = call(this, OP.getActiveUniform, name, index);
    if (r && r.size > 1 && r.name.slice(-1) !== ']') r.name += '[0]';
    return activeInfo(r);
  };
  P.bindAttribLocation = function (p, index, attr) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name < 0) return;
    attr = String(attr);
    if (/^(webgl_|_webgl_)/.test(attr)) { synth(this, INVALID_OPERATION); return; }
    if (!validName(attr)) { synth(this, INVALID_VALUE); return; }
    call(this, OP.bindAttribLocation, name, index, attr);
  };
  P.detachShader = function (p, s) {
    var pn = check(this, p, WebGLProgram, true, false);
    var sn = pn < 0 ? -1 : check(this, s, WebGLShader, true, true);
    if (pn < 0 || sn < 0) return;
    var at = p.__shaders.indexOf(s);
    if (at < 0) { synth(this, INVALID_OPERATION); return; }
    p.__shaders.splice(at, 1);
    call(this, OP.detachShader, pn, sn);
  };
  P.validateProgram = function (p) {
    var name = check(this, p, WebGLProgram, true, false);
    if (name >= 0) call(this, OP.validateProgram, name);
  };
  function isLive(ctx, o, C) {
    return !ctx.__lost && o instanceof C && o.__ctx === ctx && o.__gen === ctx.__gen && !o.__deleted;
  }
  P.isShader = function (s) { return isLive(this, s, WebGLShader); };
  P.isProgram = function (p) { return isLive(this, p, WebGLProgram); };
  P.isTexture = function (t) { return isLive(this, t, WebGLTexture) && !!t.__bound; };
  P.isFramebuffer = function (f) { return isLive(this, f, WebGLFramebuffer) && !!f.__bound; };
  P.isRenderbuffer = function (r) { return isLive(this, r, WebGLRenderbuffer) && !!r.__bound; };

  // Textures.
  P.createTexture = function () { return wrap(WebGLTexture, this, call(this, OP.createTexture)); };
  P.deleteTexture = function (t) {
    var name = check(this, t, WebGLTexture, false, true);
    if (name <= 0 || t.__deleted) return;
    t.__deleted = true;
    call(this, OP.deleteTexture, name);
    detach(this, t);
  };
  P.bindTexture = function (target, t) {
    var name = check(this, t, WebGLTexture, false, false);
    if (name < 0) return;
    if (t) {
      if (t.__target !== undefined && t.__target !== target) {
        synth(this, INVALID_OPERATION);
        return;
      }
      t.__target = target;
      t.__bound = true;
    }
    call(this, OP.bindTexture, target, name);
    (this.__texs || (this.__texs = {}))[(this.__unit | 0) + ':' + target] = t;
  };
  // The typed-array classes a pixel type takes. A type no call knows is let through, so the
  // call records it as a bad enum (as it would with any view); the depth-stencil type whose
  // values no array class holds takes no view at all.
  function viewFits(type, v) {
    switch (type) {
      case 0x1401: return v instanceof Uint8Array || v instanceof Uint8ClampedArray;
      case 0x1400: return v instanceof Int8Array;
      case 0x1403: case 0x8363: case 0x8033: case 0x8034: case 0x8D61: case 0x140B:
        return v instanceof Uint16Array;
      case 0x1402: return v instanceof Int16Array;
      case 0x1405: case 0x84FA: case 0x8368: case 0x8C3B: case 0x8C3E:
        return v instanceof Uint32Array;
      case 0x1404: return v instanceof Int32Array;
      case 0x1406: return v instanceof Float32Array;
      case 0x8DAD: return false;
      default: return true;
    }
  }
  // A pixel view argument: null stays null; false when an error was recorded.
  function pixelView(ctx, type, v) {
    if (v === null || v === undefined) return null;
    if (!ArrayBuffer.isView(v)) throw new TypeError('像素数据应当是 ArrayBufferView');
    if (!viewFits(type, v)) {
      synth(ctx, INVALID_OPERATION);
      return false;
    }
    return v;
  }
  // An image or canvas as a texture source: [kind, id], or null.
  function texSource(src) {
    if (g.__GameImage && src instanceof g.__GameImage) return [1, src.__id];
    if (src && typeof src.__id === 'number' && typeof src.getContext === 'function') {
      if (src.__webgl && typeof g.__game_gl_sync === 'function') g.__game_gl_sync(src.__id);
      return [2, src.__id];
    }
    return null;
  }
  g.__glTexSource = texSource;
  g.__glImageData = function (src) { return imageData(src); };
  g.__glPixelView = pixelView;
  function imageData(src) {
    return src && typeof src.width === 'number' && typeof src.height === 'number' &&
      src.data instanceof Uint8ClampedArray;
  }
  P.texImage2D = function (target, level, internalformat, a, b, c, d, e, f) {
    if (arguments.length >= 9) {
      var view = pixelView(this, e, f);
      if (view === false) return;
      call(this, OP._texImage2D, target, level, internalformat, a, b, c, d, e, view);
      sized(this, target, level, a, b);
      return;
    }
    // (target, level, internalformat, format, type, source)
    var format = a, type = b, src = c;
    if (imageData(src)) {
      call(this, OP._texImage2D, target, level, internalformat, src.width, src.height, 0, format,
        type, type === 0x1401 && format === 0x1908 ? src.data : null);
      sized(this, target, level, src.width, src.height);
      return;
    }
    var from = texSource(src);
    if (!from) throw new TypeError('texImage2D: 来源应当是图片、画布或 ImageData');
    call(this, OP._texImage2DSource, target, level, internalformat, format, type, from[0], from[1]);
    sized(this, target, level, src.width, src.height);
  };
  // Remembers the size of a level of the texture bound for `target` on the active unit, for
  // WebGL 1's rule that all attachments of a framebuffer have one size.
  function sized(ctx, target, level, width, height) {
    var bound = target === 0x0DE1 ? 0x0DE1 : 0x8513;
    var t = ctx.__texs && ctx.__texs[(ctx.__unit | 0) + ':' + bound];
    if (!t || !(width >= 0) || !(height >= 0)) return;
    (t.__sizes || (t.__sizes = {}))[target + ':' + level] = [width, height];
    refresh(ctx);
  }
  var activeTexture = P.activeTexture;
  P.activeTexture = function (unit) {
    activeTexture.call(this, unit);
    var n = Number(unit) - 0x84C0;
    if (n >= 0 && n < 64) this.__unit = n;
  };
  P.texSubImage2D = function (target, level, x, y, a, b, c, d, e) {
    if (arguments.length >= 9) {
      var view = pixelView(this, d, e);
      if (view === false) return;
      if (view === null) { synth(this, INVALID_VALUE); return; }
      call(this, OP._texSubImage2D, target, level, x, y, a, b, c, d, view);
      return;
    }
    var format = a, type = b, src = c;
    if (imageData(src)) {
      if (type !== 0x1401 || format !== 0x1908) { synth(this, INVALID_OPERATION); return; }
      call(this, OP._texSubImage2D, target, level, x, y, src.width, src.height, format, type, src.data);
      return;
    }
    var from = texSource(src);
    if (!from) throw new TypeError('texSubImage2D: 来源应当是图片、画布或 ImageData');
    call(this, OP._texSubImage2DSource, target, level, x, y, format, type, from[0], from[1]);
  };

  // The bytes of a compressed upload: a view, narrowed to srcOffset and srcLength (elements)
  // when either is given; false after recording INVALID_VALUE for a range past its end.
  function compressedView(ctx, name, data, srcOffset, srcLength) {
    if (!ArrayBuffer.isView(data)) throw new TypeError(name + ': 数据应当是 ArrayBufferView');
    var per = data.BYTES_PER_ELEMENT || 1;
    var length = data.byteLength / per;
    var bytes = data instanceof DataView ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : data;
    if (srcOffset === undefined && srcLength === undefined) return bytes;
    var from = Math.max(0, Math.floor(Number(srcOffset) || 0));
    var count = srcLength === undefined || srcLength === 0 ? length - from : Math.floor(Number(srcLength));
    if (!(from <= length) || !(count >= 0) || from + count > length) {
      synth(ctx, INVALID_VALUE);
      return false;
    }
    return new Uint8Array(data.buffer, data.byteOffset + from * per, count * per);
  }
  g.__glCompressedView = compressedView;
  P.compressedTexImage2D = function (target, level, internalformat, width, height, border, data,
    srcOffset, srcLength) {
    var view = compressedView(this, 'compressedTexImage2D', data, srcOffset, srcLength);
    if (view === false) return;
    call(this, OP._compressedTexImage2D, target, level, internalformat, width, height, border, view);
  };
  P.compressedTexSubImage2D = function (target, level, x, y, width, height, format, data,
    srcOffset, srcLength) {
    var view = compressedView(this, 'compressedTexSubImage2D', data, srcOffset, srcLength);
    if (view === false) return;
    call(this, OP._compressedTexSubImage2D, target, level, x, y, width, height, format, view);
  };

  // Framebuffers and renderbuffers.
  P.createFramebuffer = function () {
    return wrap(WebGLFramebuffer, this, call(this, OP.createFramebuffer));
  };
  P.createRenderbuffer = function () {
    return wrap(WebGLRenderbuffer, this, call(this, OP.createRenderbuffer));
  };
  P.deleteFramebuffer = function (f) {
    var name = check(this, f, WebGLFramebuffer, false, true);
    if (name <= 0 || f.__deleted) return;
    f.__deleted = true;
    call(this, OP.deleteFramebuffer, name);
    if (this.__fb === f) {
      this.__fb = null;
      refresh(this);
    }
  };
  P.deleteRenderbuffer = function (r) {
    var name = check(this, r, WebGLRenderbuffer, false, true);
    if (name <= 0 || r.__deleted) return;
    r.__deleted = true;
    call(this, OP.deleteRenderbuffer, name);
    if (this.__rb === r) this.__rb = null;
    detach(this, r);
  };
  P.bindFramebuffer = function (target, f) {
    var name = check(this, f, WebGLFramebuffer, false, false);
    if (name < 0) return;
    if (f) f.__bound = true;
    call(this, OP.bindFramebuffer, target, name);
    if (target !== 0x8CA8) {
      this.__fb = f || null;
      refresh(this);
    }
  };
  P.bindRenderbuffer = function (target, r) {
    var name = check(this, r, WebGLRenderbuffer, false, false);
    if (name < 0) return;
    if (r) r.__bound = true;
    call(this, OP.bindRenderbuffer, target, name);
    this.__rb = r || null;
  };
  P.framebufferTexture2D = function (target, attachment, texTarget, t, level) {
    var name = check(this, t, WebGLTexture, false, false);
    if (name < 0) return;
    if (!(this instanceof WebGL2RenderingContext) && level !== 0) {
      synth(this, INVALID_VALUE);
      return;
    }
    call(this, OP.framebufferTexture2D, target, attachment, texTarget, name, level);
    if (this.__fb) (this.__fb.__lvl || (this.__fb.__lvl = {}))[attachment] = texTarget + ':' + level;
    record(this, attachment, t);
  };
  P.framebufferRenderbuffer = function (target, attachment, rbTarget, r) {
    var name = check(this, r, WebGLRenderbuffer, false, false);
    if (name < 0) return;
    call(this, OP.framebufferRenderbuffer, target, attachment, rbTarget, name);
    record(this, attachment, r);
  };
  function record(ctx, attachment, o) {
    var fb = ctx.__fb;
    if (!fb) return;
    var att = fb.__att || (fb.__att = {});
    if (o) att[attachment] = o;
    else delete att[attachment];
    refresh(ctx);
  }
  P.renderbufferStorage = function (target, format, width, height) {
    call(this, OP.renderbufferStorage, target, format, width, height);
    var r = this.__rb;
    if (r) {
      r.__format = format;
      r.__w = width;
      r.__h = height;
      refresh(this);
    }
  };
  P.readPixels = function (x, y, width, height, format, type, dst) {
    if (typeof dst === 'number') throw new TypeError('readPixels: WebGL1 不支持 PBO 偏移');
    if (dst === null || dst === undefined) { synth(this, INVALID_VALUE); return; }
    var view = pixelView(this, type, dst);
    if (view === false) return;
    call(this, OP._readPixels, x, y, width, height, format, type, view);
  };

  // WebGL 1's own completeness rules over what the context recorded of the bound
  // framebuffer's attachments: 0 when none is broken, else the status to answer.
  var DEPTH_POINT = 0x8D00, STENCIL_POINT = 0x8D20, DEPTH_STENCIL_POINT = 0x821A;
  function completeness(ctx) {
    var fb = ctx.__fb;
    if (!fb || ctx instanceof WebGL2RenderingContext) return 0;
    var att = fb.__att || {}, want = {}, points = 0, size = null, dims = false;
    want[DEPTH_POINT] = 0x81A5;
    want[STENCIL_POINT] = 0x8D48;
    want[DEPTH_STENCIL_POINT] = 0x84F9;
    for (var key in att) {
      var o = att[key], point = Number(key);
      if (point in want) points++;
      if (o instanceof WebGLTexture) {
        var level = o.__sizes && fb.__lvl && o.__sizes[fb.__lvl[key]];
        if (!level) continue;
        if (size && (size[0] !== level[0] || size[1] !== level[1])) dims = true;
        size = level;
        continue;
      }
      if (!(o instanceof WebGLRenderbuffer)) continue;
      if ((point in want && o.__format !== want[point]) || !o.__w || !o.__h) return 0x8CD6;
      if (size && (size[0] !== o.__w || size[1] !== o.__h)) dims = true;
      size = [o.__w, o.__h];
    }
    if (points > 1) return 0x8CDD;
    return dims ? 0x8CD9 : 0;
  }
  function refresh(ctx) { ctx.__fbBroken = completeness(ctx); }
  // A draw, clear or read against a framebuffer a rule calls incomplete does nothing.
  function broken(ctx) {
    if (!ctx.__fbBroken) return false;
    synth(ctx, 0x506);
    return true;
  }
  ['clear', 'drawArrays', 'drawElements', 'copyTexImage2D', 'copyTexSubImage2D'].forEach(function (name) {
    var inner = P[name];
    P[name] = function (a, b, c, d, e, f, g, h) {
      if (broken(this)) return;
      return inner.call(this, a, b, c, d, e, f, g, h);
    };
  });
  var readPixels = P.readPixels;
  P.readPixels = function () {
    if (broken(this)) return;
    return readPixels.apply(this, arguments);
  };
  var checkStatus = P.checkFramebufferStatus;
  P.checkFramebufferStatus = function (target) {
    if (this.__fbBroken && (target === 0x8D40)) return this.__fbBroken;
    return checkStatus.apply(this, arguments);
  };
  // Forgets a deleted object at every attachment point of the bound framebuffer.
  function detach(ctx, o) {
    var fb = ctx.__fb;
    if (!fb || !fb.__att) return;
    for (var key in fb.__att) if (fb.__att[key] === o) delete fb.__att[key];
    refresh(ctx);
  }

  // What game-webgl2 builds on; taken by it once.
  g.__glInternals = { call: call, synth: synth, check: check, wrap: wrap, kind: kind, OP: OP,
    P: P, WebGLShader: WebGLShader, WebGLProgram: WebGLProgram, WebGLBuffer: WebGLBuffer,
    WebGLVertexArrayObject: WebGLVertexArrayObject, isLive: isLive, lookup: lookup,
    activeInfo: activeInfo };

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
