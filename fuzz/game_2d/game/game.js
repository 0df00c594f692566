// The fuzzers' 2D game: __fuzz2d(bytes) reads a program of 2D calls from the bytes and draws
// it on the main canvas from a blank state. Both the GPU and the CPU game run the same bytes.
var canvas = wx.createCanvas();
var ctx = canvas.getContext('2d');
var sprite = wx.createCanvas();
sprite.width = 6;
sprite.height = 5;
var s = sprite.getContext('2d');
s.fillStyle = 'rgba(40, 200, 120, 0.75)';
s.fillRect(0, 0, 6, 5);
s.fillStyle = '#e03030';
s.fillRect(1, 1, 3, 2);
var ops = ['source-over', 'source-in', 'source-out', 'source-atop', 'destination-over',
  'destination-in', 'destination-out', 'destination-atop', 'lighter', 'copy', 'xor', 'multiply'];

globalThis.__fuzz2d = function (bytes) {
  var at = 0;
  function next() { return at < bytes.length ? bytes[at++] : 0; }
  // Mostly small coordinates, now and then one a script should not send.
  function num() {
    var b = next();
    if (b === 255) return [NaN, Infinity, -Infinity, 1e30, -1e30][next() % 5];
    return b / 3 - 10;
  }
  function colour() {
    return 'rgba(' + next() + ',' + next() + ',' + next() + ',' + (next() % 5) / 4 + ')';
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = 'source-over';
  ctx.shadowColor = 'rgba(0,0,0,0)';
  ctx.fillStyle = '#203040';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  var depth = 0;
  while (at < bytes.length) {
    var op = next() % 20;
    switch (op) {
      case 0: ctx.fillStyle = colour(); ctx.fillRect(num(), num(), num(), num()); break;
      case 1: ctx.lineWidth = 1 + next() % 5; ctx.strokeRect(num(), num(), num(), num()); break;
      case 2: ctx.clearRect(num(), num(), num(), num()); break;
      case 3:
      case 4:
        ctx.beginPath();
        ctx.moveTo(num(), num());
        ctx.lineTo(num(), num());
        ctx.quadraticCurveTo(num(), num(), num(), num());
        if (next() % 2) ctx.closePath();
        if (op === 3) ctx.fill(); else ctx.stroke();
        break;
      case 5: ctx.beginPath(); ctx.arc(num(), num(), Math.abs(num()), 0, 6.3); ctx.fill(); break;
      case 6:
      case 7:
        ctx.font = (6 + next() % 20) + 'px sans-serif';
        if (op === 6) ctx.fillText('Ab字' + next(), num(), num());
        else ctx.strokeText('Tg' + next(), num(), num(), next() % 3 ? undefined : num());
        break;
      case 8: {
        var n = next() % 3;
        if (n === 0) ctx.drawImage(sprite, Math.floor(num()), Math.floor(num()));
        else if (n === 1) ctx.drawImage(sprite, Math.floor(num()), Math.floor(num()), num(), num());
        else ctx.drawImage(sprite, 1, 1, 3, 3, num(), num(), num(), num());
        break;
      }
      case 9: ctx.translate(Math.floor(num()), Math.floor(num())); break;
      case 10: ctx.scale([0.5, 2, 1.5, -1][next() % 4], [0.5, 2, 1][next() % 3]); break;
      case 11: ctx.rotate(num() / 10); break;
      case 12: {
        var k = next() % 4, g;
        if (k === 0) g = colour();
        else if (k === 1) g = ctx.createLinearGradient(num(), num(), num(), num());
        else if (k === 2) g = ctx.createRadialGradient(num(), num(), next() % 5, num(), num(), 5 + next() % 30);
        else g = ctx.createPattern(sprite, 'repeat');
        if (k === 1 || k === 2)
          for (var i = next() % 10; i > 0; --i) g.addColorStop((next() % 11) / 10, colour());
        if (next() % 2) ctx.fillStyle = g; else ctx.strokeStyle = g;
        break;
      }
      case 13: ctx.globalCompositeOperation = ops[next() % ops.length]; break;
      case 14: ctx.globalAlpha = (next() % 5) / 4; break;
      case 15: ctx.beginPath(); ctx.rect(num(), num(), num(), num()); ctx.clip(); break;
      case 16:
        ctx.shadowColor = colour();
        ctx.shadowBlur = next() % 4;
        ctx.shadowOffsetX = next() % 5 - 2;
        ctx.shadowOffsetY = next() % 5 - 2;
        break;
      case 17: ctx.setLineDash(next() % 2 ? [] : [1 + next() % 4, 1 + next() % 3]); break;
      case 18: if (depth < 8) { ctx.save(); depth++; } break;
      default: if (depth > 0) { ctx.restore(); depth--; } break;
    }
  }
  while (depth-- > 0) ctx.restore();
  return at;
};
