// Base64 and UTF-8 helpers; binary data crosses the native bridge as base64 text.
var __B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
var __B64REV = (function () {
  var rev = {};
  for (var i = 0; i < __B64.length; i++) rev[__B64.charAt(i)] = i;
  rev['-'] = 62;
  rev['_'] = 63;
  return rev;
})();

function __toBytes(buf) {
  if (buf instanceof Uint8Array) return buf;
  if (buf instanceof ArrayBuffer) return new Uint8Array(buf);
  if (buf && buf.buffer instanceof ArrayBuffer) return new Uint8Array(buf.buffer, buf.byteOffset || 0, buf.byteLength);
  return new Uint8Array(0);
}

function __b64encode(buf) {
  var b = __toBytes(buf);
  var out = '';
  var i = 0;
  for (; i + 2 < b.length; i += 3) {
    var n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += __B64.charAt(n >> 18) + __B64.charAt((n >> 12) & 63) + __B64.charAt((n >> 6) & 63) + __B64.charAt(n & 63);
  }
  if (i < b.length) {
    var rest = b.length - i;
    var m = (b[i] << 16) | (rest > 1 ? b[i + 1] << 8 : 0);
    out += __B64.charAt(m >> 18) + __B64.charAt((m >> 12) & 63);
    out += rest > 1 ? __B64.charAt((m >> 6) & 63) + '=' : '==';
  }
  return out;
}

function __b64decode(s) {
  s = String(s || '').replace(/[\s=]/g, '');
  var out = new Uint8Array(Math.floor(s.length * 3 / 4));
  var acc = 0, bits = 0, n = 0;
  for (var i = 0; i < s.length; i++) {
    var v = __B64REV[s.charAt(i)];
    if (v === undefined) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (acc >> bits) & 255;
    }
  }
  return out.buffer.slice(0, n);
}

function __utf8encode(str) {
  str = String(str);
  var out = [];
  for (var i = 0; i < str.length; i++) {
    var c = str.charCodeAt(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < str.length) {
      var d = str.charCodeAt(i + 1);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i++;
      }
    }
    if (c < 0x80) out.push(c);
    else if (c < 0x800) out.push(0xC0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) out.push(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else out.push(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return new Uint8Array(out);
}

function __utf8decode(buf) {
  var b = __toBytes(buf);
  var out = '';
  var i = 0;
  function cont() { var v = i < b.length ? b[i] : 0; i++; return v & 63; }
  while (i < b.length) {
    var c = b[i++];
    var cp;
    if (c < 0x80) cp = c;
    else if (c < 0xE0) cp = ((c & 31) << 6) | cont();
    else if (c < 0xF0) cp = ((c & 15) << 12) | (cont() << 6) | cont();
    else if (c < 0xF8) cp = ((c & 7) << 18) | (cont() << 12) | (cont() << 6) | cont();
    else cp = 0xFFFD; // no valid UTF-8 sequence starts with 0xF8 or above
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += String.fromCharCode(0xD800 + (cp >> 10), 0xDC00 + (cp & 1023));
    } else {
      out += String.fromCharCode(cp);
    }
  }
  return out;
}

wx.arrayBufferToBase64 = function (buffer) { return __b64encode(buffer); };
wx.base64ToArrayBuffer = function (text) { return __b64decode(text); };
