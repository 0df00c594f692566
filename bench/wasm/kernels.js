// The benchmark's kernels, run the same way in each realm: `load(name)` gives a module's
// exports (through WXWebAssembly in a game, through the bare engine elsewhere).
function makeBench(load) {
  var sha = load('sha256.wasm');
  var mm = load('matmul.wasm');
  var size = 16 << 20;
  var message = new Uint8Array(size + 64);
  for (var i = 0; i < size; i++) message[i] = (i * 31 + 7) & 255;
  message[size] = 0x80;
  var bits = size * 8;
  message[size + 60] = (bits >>> 24) & 255;
  message[size + 61] = (bits >>> 16) & 255;
  message[size + 62] = (bits >>> 8) & 255;
  message[size + 63] = bits & 255;
  var blocks = (size + 64) / 64;
  new Uint8Array(sha.memory.buffer, 4096, message.length).set(message);

  var n = 256, cells = n * n;
  var A = new Float64Array(cells), B = new Float64Array(cells), C = new Float64Array(cells);
  for (var c = 0; c < cells; c++) { A[c] = (c % 17) * 0.25; B[c] = (c % 13) * 0.5 - 1; }
  new Float64Array(mm.memory.buffer, 0, cells).set(A);
  new Float64Array(mm.memory.buffer, cells * 8, cells).set(B);

  function hex(words) {
    var out = '';
    for (var i = 0; i < 8; i++) out += ('00000000' + (words[i] >>> 0).toString(16)).slice(-8);
    return out;
  }
  var K = new Int32Array([0x428a2f98,0x71374491,0xb5c0fbcf,0xe9b5dba5,0x3956c25b,0x59f111f1,0x923f82a4,0xab1c5ed5,0xd807aa98,0x12835b01,0x243185be,0x550c7dc3,0x72be5d74,0x80deb1fe,0x9bdc06a7,0xc19bf174,0xe49b69c1,0xefbe4786,0x0fc19dc6,0x240ca1cc,0x2de92c6f,0x4a7484aa,0x5cb0a9dc,0x76f988da,0x983e5152,0xa831c66d,0xb00327c8,0xbf597fc7,0xc6e00bf3,0xd5a79147,0x06ca6351,0x14292967,0x27b70a85,0x2e1b2138,0x4d2c6dfc,0x53380d13,0x650a7354,0x766a0abb,0x81c2c92e,0x92722c85,0xa2bfe8a1,0xa81a664b,0xc24b8b70,0xc76c51a3,0xd192e819,0xd6990624,0xf40e3585,0x106aa070,0x19a4c116,0x1e376c08,0x2748774c,0x34b0bcb5,0x391c0cb3,0x4ed8aa4a,0x5b9cca4f,0x682e6ff3,0x748f82ee,0x78a5636f,0x84c87814,0x8cc70208,0x90befffa,0xa4506ceb,0xbef9a3f7,0xc67178f2]);
  function shaJs() {
    var H = new Int32Array([0x6a09e667,0xbb67ae85,0x3c6ef372,0xa54ff53a,0x510e527f,0x9b05688c,0x1f83d9ab,0x5be0cd19]);
    var W = new Int32Array(64), m = message;
    for (var p = 0; p < m.length; p += 64) {
      for (var i = 0; i < 16; i++) {
        var q = p + i * 4;
        W[i] = (m[q] << 24) | (m[q + 1] << 16) | (m[q + 2] << 8) | m[q + 3];
      }
      for (i = 16; i < 64; i++) {
        var x = W[i - 15], y = W[i - 2];
        var s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
        var s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
        W[i] = (W[i - 16] + s0 + W[i - 7] + s1) | 0;
      }
      var a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
      for (i = 0; i < 64; i++) {
        var S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
        var t1 = (h + S1 + ((e & f) ^ (~e & g)) + K[i] + W[i]) | 0;
        var S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
        var t2 = (S0 + ((a & b) ^ (a & c) ^ (b & c))) | 0;
        h = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
      }
      H[0] = (H[0] + a) | 0; H[1] = (H[1] + b) | 0; H[2] = (H[2] + c) | 0; H[3] = (H[3] + d) | 0;
      H[4] = (H[4] + e) | 0; H[5] = (H[5] + f) | 0; H[6] = (H[6] + g) | 0; H[7] = (H[7] + h) | 0;
    }
    return hex(H);
  }
  function shaWasm() {
    sha.init();
    sha.blocks(4096, blocks);
    return hex(new Int32Array(sha.memory.buffer, 0, 8));
  }
  function mmJs() {
    for (var i = 0; i < n; i++)
      for (var j = 0; j < n; j++) {
        var s = 0;
        for (var k = 0; k < n; k++) s += A[i * n + k] * B[k * n + j];
        C[i * n + j] = s;
      }
    return C[cells - 1];
  }
  function mmWasm() {
    mm.matmul(0, cells * 8, cells * 16, n);
    return new Float64Array(mm.memory.buffer, cells * 16, cells)[cells - 1];
  }
  function calls() {
    var f = mm.nop, s = 0;
    for (var i = 0; i < 10000000; i++) s = (s + f(i)) | 0;
    return s;
  }
  return { shaJs: shaJs, shaWasm: shaWasm, mmJs: mmJs, mmWasm: mmWasm, calls: calls };
}
