// Answers, as JSON, the recorded requests the IDE has not received yet: a finished entry
// once, an unfinished one when first seen and again when it finishes.
(function () {
  var g = typeof globalThis !== 'undefined' ? globalThis : this;
  var list = g.__tbNet;
  if (!list) return '[]';
  var out = [];
  for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (e.sent) continue;
    if (e.done) {
      e.sent = true;
      out.push(e);
    } else if (!e.seen) {
      e.seen = true;
      out.push(e);
    }
  }
  return JSON.stringify(out, function (key, value) {
    return key === 'sent' || key === 'seen' ? undefined : value;
  });
})()
