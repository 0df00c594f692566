// The WebGL fuzzer's game: __fuzzgl(bytes) reads a program of native WebGL ops from the bytes,
// on a WebGL 1 and a WebGL 2 context (llvmpipe), each op with arguments from a pool of
// awkward values (NaN, huge and negative numbers, the largest 32-bit one, short, detached and
// shared views, strings, shader sources, the names earlier ops returned, and objects whose
// valueOf calls the native again or throws). It answers what the contexts' error queues held
// afterwards.
var canvas = wx.createCanvas();
var gl1 = canvas.getContext('webgl', { antialias: false });
var gl2 = wx.createCanvas().getContext('webgl2', { antialias: false });
var enums = [0, 1, 4, 5, 0x8892, 0x8893, 0x88E4, 0x88E8, 0x1406, 0x1401, 0x1403, 0x1405, 0x0DE1,
  0x8513, 0x1908, 0x1907, 0x8B31, 0x8B30, 0x8D40, 0x8CE0, 0x8D41, 0x8058, 0x2601, 0x2800, 0x2802,
  0x0B71, 0x0BE2, 0x8C2F, 0x8C8E, 0x8A11, 0x806F, 0x8C1A, 0x84C0, 0x83F0, 0x8D64,
  // The pixel-store settings whose products size uploads and reads.
  0x0CF2, 0x0CF3, 0x0CF4, 0x806D, 0x806E, 0x0D02, 0x0D03, 0x0D04];
var shaders = ['attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }',
  'precision mediump float; void main() { gl_FragColor = vec4(1.0); }',
  '#version 300 es\nin vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }',
  'void main() { for (;;) {} }', '\u0000\u00ff garbage'];
var names = [1, 2, 3];

globalThis.__fuzzgl = function (bytes) {
  var at = 0;
  function next() { return at < bytes.length ? bytes[at++] : 0; }
  var detached = new ArrayBuffer(16);
  if (typeof detached.transfer === 'function') detached.transfer();
  function value() {
    var k = next() % 16;
    switch (k) {
      case 0: return next();
      case 1: return enums[next() % enums.length];
      case 2: return [NaN, Infinity, -Infinity, -1, 2147483648, 4294967296, 1e300, -0.5,
        2147483647][next() % 9];
      case 3: return names[next() % names.length];
      case 4: return new Float32Array(next() % 9);
      case 5: return new Uint8Array(next() % 33).subarray(next() % 3);
      case 6: return new Uint16Array(next() % 9);
      case 7: return detached;
      case 8: return shaders[next() % shaders.length];
      case 9: return [next() % 3, 0x8CE0, NaN];
      case 10: return null;
      case 11: return undefined;
      case 12: {
        var id = next() % 2 ? gl1.__cid : gl2.__cid, op = next() % 195;
        return { valueOf: function () { __game_gl(id, op, 1, 2, 3); return 1; } };
      }
      case 13: return { valueOf: function () { throw new Error('valueOf'); } };
      case 14: return 'x';
      default: return next() / 16;
    }
  }
  var ops = 0;
  while (at < bytes.length && ops < 64) {
    var id = next() % 2 ? gl1.__cid : gl2.__cid;
    var op = next() % 195;
    var args = [id, op];
    for (var n = next() % 10; n > 0; --n) args.push(value());
    try {
      var r = __game_gl.apply(null, args);
      if (typeof r === 'number' && r > 0 && r < 1e6 && names.length < 64) names.push(r);
    } catch (e) {
      // Conversions may throw: that is the script's own error, not the engine's.
    }
    ops++;
  }
  var errors = [];
  [gl1, gl2].forEach(function (gl) {
    for (var e = gl.getError(), k = 0; e !== 0 && k < 16; e = gl.getError(), k++) errors.push(e);
  });
  return JSON.stringify({ ops: ops, errors: errors });
};
