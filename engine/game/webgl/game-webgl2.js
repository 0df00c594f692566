// The methods only WebGL2RenderingContext has: vertex arrays, instanced draws, integer
// attributes, uniform blocks, samplers, queries and fences, over game-webgl's internals.
(function () {
  var g = globalThis;
  var I = g.__glInternals;
  if (!I) return;
  delete g.__glInternals;
  var call = I.call, synth = I.synth, check = I.check, wrap = I.wrap, OP = I.OP;
  var P2 = g.WebGL2RenderingContext.prototype;
  var VA = g.__glVertexArrays;
  var INVALID_OPERATION = 0x502;

  var WebGLSampler = I.kind('WebGLSampler');
  var WebGLQuery = I.kind('WebGLQuery');
  var WebGLSync = I.kind('WebGLSync');
  var WebGLTransformFeedback = I.kind('WebGLTransformFeedback');

  var ARITY = { vertexAttribIPointer: 5, drawArraysInstanced: 4, drawElementsInstanced: 5,
    vertexAttribDivisor: 2, endQuery: 1, blitFramebuffer: 10, readBuffer: 1,
    renderbufferStorageMultisample: 5, texStorage2D: 5, copyBufferSubData: 5, texStorage3D: 6 };
  Object.keys(ARITY).forEach(function (name) {
    var op = OP[name], n = ARITY[name];
    P2[name] = function () {
      var args = [this.__cid, op];
      for (var i = 0; i < n; i++) args.push(arguments[i]);
      return g.__game_gl.apply(null, args);
    };
  });

  P2.drawBuffers = function (buffers) {
    if (buffers === null || buffers === undefined || typeof buffers.length !== 'number')
      throw new TypeError('drawBuffers: 参数应当是数组');
    call(this, OP.drawBuffers, Array.prototype.slice.call(buffers).map(Number));
  };
  // Attachment lists go over as genuine Arrays (the native side skips what is no number).
  function list(values) {
    return values === null || values === undefined || typeof values.length !== 'number'
      ? [] : Array.prototype.slice.call(values);
  }
  P2.invalidateFramebuffer = function (target, attachments) {
    call(this, OP.invalidateFramebuffer, target, list(attachments));
  };
  P2.invalidateSubFramebuffer = function (target, attachments, x, y, width, height) {
    call(this, OP.invalidateSubFramebuffer, target, list(attachments), x, y, width, height);
  };
  P2.getInternalformatParameter = function (target, internalformat, pname) {
    return call(this, OP.getInternalformatParameter, target, internalformat, pname);
  };
  // The two binding targets answer the buffer object bound at the index.
  P2.getIndexedParameter = function (target, index) {
    var r = call(this, OP.getIndexedParameter, target, index);
    return target === 0x8C8F || target === 0x8A28 ? I.lookup(this, 'WebGLBuffer', r) : r;
  };
  P2.vertexAttribI4i = function (index, x, y, z, w) { call(this, OP.vertexAttribI4i, index, x, y, z, w); };
  P2.vertexAttribI4ui = function (index, x, y, z, w) { call(this, OP.vertexAttribI4ui, index, x, y, z, w); };
  P2.vertexAttribI4iv = function (index, v) {
    v = g.__glTypedOf(Int32Array, v, 'Int32Array');
    call(this, OP.vertexAttribI4i, index, v[0], v[1], v[2], v[3]);
  };
  P2.vertexAttribI4uiv = function (index, v) {
    v = g.__glTypedOf(Uint32Array, v, 'Uint32Array');
    call(this, OP.vertexAttribI4ui, index, v[0], v[1], v[2], v[3]);
  };
  [['clearBufferfv', Float32Array], ['clearBufferiv', Int32Array],
    ['clearBufferuiv', Uint32Array]].forEach(function (c) {
    var op = OP['_' + c[0]], C = c[1];
    P2[c[0]] = function (buffer, drawbuffer, values, srcOffset) {
      values = g.__glTypedOf(C, values, C.name);
      if (srcOffset) values = values.subarray(srcOffset);
      call(this, op, buffer, drawbuffer, values);
    };
  });
  P2.clearBufferfi = function (buffer, drawbuffer, depth, stencil) {
    call(this, OP.clearBufferfi, buffer, drawbuffer, depth, stencil);
  };
  // 3D and array textures from typed arrays, null for zeros, or a number: an offset into the
  // pixel-unpack buffer.
  function volumeData(ctx, type, data, srcOffset) {
    if (data === null || data === undefined) return null;
    if (typeof data === 'number') return data;
    var view = g.__glPixelView(ctx, type, data);
    if (view === false) return false;
    return srcOffset ? view.subarray(srcOffset) : view;
  }
  // An ImageData's bytes as depth slices of height rows: only RGBA bytes, of the data's own
  // width and at most its rows; false (an error recorded) otherwise.
  function volumeImageData(ctx, src, width, height, depth, format, type) {
    if (format !== 0x1908 || type !== 0x1401 || width !== src.width ||
      height * depth > src.height) {
      synth(ctx, INVALID_OPERATION);
      return false;
    }
    return src.data;
  }
  // An image or canvas source: [kind, id], or null for anything else.
  function volumeSource(data) {
    if (data === null || data === undefined || ArrayBuffer.isView(data) ||
      typeof data !== 'object') return null;
    return g.__glTexSource(data);
  }
  P2.compressedTexImage3D = function (target, level, internalformat, width, height, depth,
    border, data, srcOffset, srcLength) {
    var view = g.__glCompressedView(this, 'compressedTexImage3D', data, srcOffset, srcLength);
    if (view === false) return;
    call(this, OP._compressedTexImage3D, target, level, internalformat, width, height, depth,
      border, view);
  };
  P2.compressedTexSubImage3D = function (target, level, x, y, z, width, height, depth, format,
    data, srcOffset, srcLength) {
    var view = g.__glCompressedView(this, 'compressedTexSubImage3D', data, srcOffset, srcLength);
    if (view === false) return;
    call(this, OP._compressedTexSubImage3D, target, level, x, y, z, width, height, depth, format,
      view);
  };
  P2.texImage3D = function (target, level, internalformat, width, height, depth, border, format,
    type, data, srcOffset) {
    if (g.__glImageData(data)) {
      var pixels = volumeImageData(this, data, width, height, depth, format, type);
      if (pixels) {
        call(this, OP._texImage3D, target, level, internalformat, width, height, depth, border,
          format, type, pixels);
      }
      return;
    }
    var from = volumeSource(data);
    if (from) {
      call(this, OP._texImage3DSource, target, level, internalformat, width, height, depth,
        border, format, type, from[0], from[1]);
      return;
    }
    var view = volumeData(this, type, data, srcOffset);
    if (view === false) return;
    call(this, OP._texImage3D, target, level, internalformat, width, height, depth, border,
      format, type, view);
  };
  P2.texSubImage3D = function (target, level, x, y, z, width, height, depth, format, type,
    data, srcOffset) {
    if (g.__glImageData(data)) {
      var rows = volumeImageData(this, data, width, height, depth, format, type);
      if (rows) {
        call(this, OP._texSubImage3D, target, level, x, y, z, width, height, depth, format, type,
          rows);
      }
      return;
    }
    var from = volumeSource(data);
    if (from) {
      call(this, OP._texSubImage3DSource, target, level, x, y, z, width, height, depth, format,
        type, from[0], from[1]);
      return;
    }
    var view = volumeData(this, type, data, srcOffset);
    if (view === false) return;
    call(this, OP._texSubImage3D, target, level, x, y, z, width, height, depth, format, type, view);
  };
  P2.framebufferTextureLayer = function (target, attachment, t, level, layer) {
    var id = check(this, t, g.WebGLTexture, false, false);
    if (id >= 0) call(this, OP.framebufferTextureLayer, target, attachment, id, level, layer);
  };
  P2.getBufferSubData = function (target, offset, dst, dstOffset, length) {
    if (!ArrayBuffer.isView(dst)) throw new TypeError('getBufferSubData: 目标应当是 ArrayBufferView');
    if (dstOffset !== undefined || length !== undefined) {
      var size = dst.BYTES_PER_ELEMENT || 1, start = (dstOffset || 0) * size;
      var count = length === undefined ? dst.byteLength - start : length * size;
      if (start > dst.byteLength || start + count > dst.byteLength) { synth(this, 0x501); return; }
      dst = new Uint8Array(dst.buffer, dst.byteOffset + start, count);
    }
    call(this, OP.getBufferSubData, target, offset, dst);
  };
  P2.createVertexArray = function () { return VA.create(this); };
  P2.deleteVertexArray = function (v) { VA.remove(this, v); };
  P2.bindVertexArray = function (v) { VA.bind(this, v); };
  P2.isVertexArray = function (v) { return VA.is(this, v); };

  ['uniform1ui', 'uniform2ui', 'uniform3ui', 'uniform4ui'].forEach(function (name) {
    var op = OP[name];
    P2[name] = function (loc, x, y, z, w) {
      var at = g.__glLocation(this, loc);
      if (at !== null) call(this, op, at, x, y, z, w);
    };
  });
  [1, 2, 3, 4].forEach(function (n) {
    P2['uniform' + n + 'uiv'] = function (loc, v, srcOffset, srcLength) {
      var at = g.__glLocation(this, loc);
      if (at === null) return;
      var values = narrowed(this, g.__glTypedOf(Uint32Array, v, 'Uint32Array'), srcOffset, srcLength);
      if (values) call(this, OP._uniformuiv, at, n, values);
    };
  });

  // The source ranges WebGL 2 adds to uploads: engines compiled to WebAssembly hand over their
  // whole heap with an element offset and a count, so the range must be honoured or the call
  // reads from the start of the heap. The view from `offset` for `length` elements (to its end
  // when the length is 0 or missing); false, with INVALID_VALUE recorded, when the range does
  // not fit.
  function narrowed(ctx, view, offset, length) {
    if (!ArrayBuffer.isView(view) || (offset === undefined && length === undefined)) return view;
    var each = view.BYTES_PER_ELEMENT || 1;
    var count = view.byteLength / each;
    var from = Math.floor(Number(offset) || 0), n = Math.floor(Number(length) || 0);
    if (from < 0 || n < 0 || from > count || from + n > count) {
      synth(ctx, 0x501);
      return false;
    }
    if (n === 0) n = count - from;
    var Ctor = view instanceof DataView ? Uint8Array : view.constructor;
    return new Ctor(view.buffer, view.byteOffset + from * each, n);
  }
  var base = Object.getPrototypeOf(P2);
  P2.bufferData = function (target, data, usage, srcOffset, length) {
    var view = narrowed(this, data, srcOffset, length);
    if (view !== false) base.bufferData.call(this, target, view, usage);
  };
  P2.bufferSubData = function (target, offset, data, srcOffset, length) {
    var view = narrowed(this, data, srcOffset, length);
    if (view !== false) base.bufferSubData.call(this, target, offset, view);
  };
  [1, 2, 3, 4].forEach(function (n) {
    [['f', Float32Array], ['i', Int32Array]].forEach(function (kind) {
      var name = 'uniform' + n + kind[0] + 'v';
      P2[name] = function (loc, v, srcOffset, srcLength) {
        if (srcOffset === undefined && srcLength === undefined) return base[name].call(this, loc, v);
        if (g.__glLocation(this, loc) === null) return;
        var values = narrowed(this, g.__glTypedOf(kind[1], v, kind[1].name), srcOffset, srcLength);
        if (values) base[name].call(this, loc, values);
      };
    });
  });
  // Square and non-square matrices, [columns, rows]: uniformMatrix2x3fv takes two columns of
  // three.
  [[2, 2], [3, 3], [4, 4], [2, 3], [3, 2], [2, 4], [4, 2], [3, 4], [4, 3]].forEach(function (m) {
    var cols = m[0], rows = m[1];
    var name = 'uniformMatrix' + (cols === rows ? cols : cols + 'x' + rows) + 'fv';
    P2[name] = function (loc, transpose, v, srcOffset, srcLength) {
      var at = g.__glLocation(this, loc);
      if (at === null) return;
      var values = g.__glTypedOf(Float32Array, v, 'Float32Array');
      if (srcOffset !== undefined || srcLength !== undefined)
        values = narrowed(this, values, srcOffset, srcLength);
      if (values) call(this, OP._uniformMatrix, at, cols, rows, transpose, values);
    };
  });
  // A number as the pixels is an offset into the buffer bound to PIXEL_UNPACK_BUFFER (and as
  // readPixels' destination into the one bound to PIXEL_PACK_BUFFER): it goes to the native
  // side as it is, which checks it against the bound buffer.
  // (..., pixels, srcOffset): the pixel view starts at that element.
  function uploadTaking(name, op) {
    return function () {
      var args = Array.prototype.slice.call(arguments, 0, 9);
      if (arguments.length >= 9 && typeof args[8] === 'number') {
        call.apply(null, [this, op].concat(args));
        return;
      }
      if (arguments.length >= 10 && ArrayBuffer.isView(args[8])) {
        args[8] = narrowed(this, args[8], arguments[9], undefined);
        if (args[8] === false) return;
      }
      return base[name].apply(this, args);
    };
  }
  P2.texImage2D = uploadTaking('texImage2D', OP._texImage2D);
  P2.texSubImage2D = uploadTaking('texSubImage2D', OP._texSubImage2D);
  P2.readPixels = function (x, y, width, height, format, type, dst, dstOffset) {
    if (typeof dst === 'number') {
      call(this, OP._readPixels, x, y, width, height, format, type, dst);
      return;
    }
    if (dstOffset !== undefined && ArrayBuffer.isView(dst)) {
      dst = narrowed(this, dst, dstOffset, undefined);
      if (dst === false) return;
    }
    return base.readPixels.call(this, x, y, width, height, format, type, dst);
  };

  P2.getUniformBlockIndex = function (p, name) {
    var id = check(this, p, I.WebGLProgram, true, false);
    return id <= 0 ? 0xFFFFFFFF : call(this, OP.getUniformBlockIndex, id, String(name));
  };
  P2.uniformBlockBinding = function (p, index, binding) {
    var id = check(this, p, I.WebGLProgram, true, false);
    if (id > 0) call(this, OP.uniformBlockBinding, id, index, binding);
  };
  P2.getFragDataLocation = function (p, name) {
    var id = check(this, p, I.WebGLProgram, true, false);
    return id <= 0 ? -1 : call(this, OP.getFragDataLocation, id, String(name));
  };
  P2.bindBufferRange = function (target, index, b, offset, size) {
    var id = check(this, b, I.WebGLBuffer, false, false);
    if (id < 0) return;
    if (b) b.__bound = true;
    call(this, OP.bindBufferRange, target, index, id, offset, size);
  };
  P2.getActiveUniformBlockParameter = function (p, index, pname) {
    var id = check(this, p, I.WebGLProgram, true, false);
    return id <= 0 ? null : call(this, OP.getActiveUniformBlockParameter, id, index, pname);
  };
  P2.getActiveUniformBlockName = function (p, index) {
    var id = check(this, p, I.WebGLProgram, true, false);
    return id <= 0 ? null : call(this, OP.getActiveUniformBlockName, id, index);
  };
  P2.getUniformIndices = function (p, names) {
    var id = check(this, p, I.WebGLProgram, true, false);
    if (id <= 0) return null;
    return call(this, OP.getUniformIndices, id, Array.prototype.map.call(names, String));
  };
  P2.getActiveUniforms = function (p, indices, pname) {
    var id = check(this, p, I.WebGLProgram, true, false);
    if (id <= 0) return null;
    return call(this, OP.getActiveUniforms, id, Array.prototype.slice.call(indices), pname);
  };
  P2.bindBufferBase = function (target, index, b) {
    var id = check(this, b, I.WebGLBuffer, false, false);
    if (id < 0) return;
    if (b) b.__bound = true;
    call(this, OP.bindBufferBase, target, index, id);
  };

  // Samplers.
  P2.createSampler = function () { return wrap(WebGLSampler, this, call(this, OP.createSampler)); };
  P2.deleteSampler = function (s) {
    var id = check(this, s, WebGLSampler, false, true);
    if (id <= 0 || s.__deleted) return;
    s.__deleted = true;
    call(this, OP.deleteSampler, id);
  };
  P2.isSampler = function (s) { return I.isLive(this, s, WebGLSampler); };
  P2.bindSampler = function (unit, s) {
    var id = check(this, s, WebGLSampler, false, false);
    if (id >= 0) call(this, OP.bindSampler, unit, id);
  };
  ['samplerParameteri', 'samplerParameterf', 'getSamplerParameter'].forEach(function (name) {
    var op = OP[name];
    P2[name] = function (s, pname, value) {
      var id = check(this, s, WebGLSampler, true, false);
      if (id < 0) return null;
      return call(this, op, id, pname, value);
    };
  });

  // Queries.
  P2.createTransformFeedback = function () {
    return wrap(WebGLTransformFeedback, this, call(this, OP.createTransformFeedback));
  };
  P2.deleteTransformFeedback = function (t) {
    var id = check(this, t, WebGLTransformFeedback, false, true);
    if (id <= 0 || t.__deleted) return;
    t.__deleted = true;
    call(this, OP.deleteTransformFeedback, id);
  };
  P2.isTransformFeedback = function (t) {
    return I.isLive(this, t, WebGLTransformFeedback) && !!t.__bound;
  };
  P2.bindTransformFeedback = function (target, t) {
    var id = check(this, t, WebGLTransformFeedback, false, false);
    if (id < 0) return;
    if (t) t.__bound = true;
    call(this, OP.bindTransformFeedback, target, id);
  };
  P2.beginTransformFeedback = function (mode) { call(this, OP.beginTransformFeedback, mode); };
  P2.endTransformFeedback = function () { call(this, OP.endTransformFeedback); };
  P2.pauseTransformFeedback = function () { call(this, OP.pauseTransformFeedback); };
  P2.resumeTransformFeedback = function () { call(this, OP.resumeTransformFeedback); };
  P2.transformFeedbackVaryings = function (p, names, mode) {
    var id = check(this, p, I.WebGLProgram, true, false);
    if (id <= 0) return;
    call(this, OP.transformFeedbackVaryings, id, Array.prototype.map.call(names, String), mode);
  };
  P2.getTransformFeedbackVarying = function (p, index) {
    var id = check(this, p, I.WebGLProgram, true, false);
    if (id <= 0) return null;
    return I.activeInfo(call(this, OP.getTransformFeedbackVarying, id, index));
  };
  P2.createQuery = function () { return wrap(WebGLQuery, this, call(this, OP.createQuery)); };
  P2.deleteQuery = function (q) {
    var id = check(this, q, WebGLQuery, false, true);
    if (id <= 0 || q.__deleted) return;
    q.__deleted = true;
    call(this, OP.deleteQuery, id);
  };
  P2.isQuery = function (q) { return I.isLive(this, q, WebGLQuery) && !!q.__bound; };
  P2.beginQuery = function (target, q) {
    var id = check(this, q, WebGLQuery, true, false);
    if (id < 0) return;
    if (q.__target !== undefined && q.__target !== target) {
      synth(this, INVALID_OPERATION);
      return;
    }
    q.__target = target;
    q.__bound = true;
    call(this, OP.beginQuery, target, id);
  };
  P2.getQueryParameter = function (q, pname) {
    var id = check(this, q, WebGLQuery, true, false);
    return id < 0 ? null : call(this, OP.getQueryParameter, id, pname);
  };

  // Fences.
  P2.fenceSync = function (condition, flags) {
    return wrap(WebGLSync, this, call(this, OP.fenceSync, condition, flags));
  };
  P2.deleteSync = function (s) {
    var id = check(this, s, WebGLSync, false, true);
    if (id <= 0 || s.__deleted) return;
    s.__deleted = true;
    call(this, OP.deleteSync, id);
  };
  P2.isSync = function (s) { return I.isLive(this, s, WebGLSync); };
  P2.clientWaitSync = function (s, flags, timeout) {
    var id = check(this, s, WebGLSync, true, false);
    return id < 0 ? 0x911D : call(this, OP.clientWaitSync, id, flags, timeout);
  };
  P2.waitSync = function (s, flags, timeout) {
    var id = check(this, s, WebGLSync, true, false);
    if (id >= 0) call(this, OP.waitSync, id, flags, timeout);
  };
  P2.getSyncParameter = function (s, pname) {
    var id = check(this, s, WebGLSync, true, false);
    return id < 0 ? null : call(this, OP.getSyncParameter, id, pname);
  };
})();
