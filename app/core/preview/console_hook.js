// Collects the program's console output for the IDE when the engine does not forward it:
// the texts go to the global list __tbBuf, which __tbDrain hands over as JSON. Evaluated in
// the logic layer; its value is "ok", or "again" when the hook is already in place.
(function () {
  var g = typeof globalThis !== 'undefined' ? globalThis : this;
  if (g.__tbPad) return 'again';
  g.__tbPad = true;
  var buf = [];
  var MAX = 2000;
  g.__tbBuf = buf;
  function push(s) { if (buf.length < MAX) buf.push(s); }
  var oldPrint = g.__native_print;
  var printer = function (s) {
    push(String(s));
    if (typeof oldPrint === 'function') return oldPrint.apply(this, arguments);
  };
  var took = false;
  try {
    g.__native_print = printer;
    took = g.__native_print === printer;
  } catch (e) {
    took = false;
  }
  if (!took && g.console) {
    var show = function (v) {
      try {
        if (v instanceof Error) return v.name + ': ' + v.message + (v.stack ? '\n' + v.stack : '');
        if (v !== null && typeof v === 'object') return JSON.stringify(v);
        return String(v);
      } catch (e) {
        try { return String(v); } catch (e2) { return ''; }
      }
    };
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
      var original = g.console[level];
      g.console[level] = function () {
        var parts = [];
        for (var i = 0; i < arguments.length; i++) parts.push(show(arguments[i]));
        var line = parts.join(' ');
        if (level === 'error') line = '[ERROR] ' + line;
        else if (level === 'warn') line = '[WARN] ' + line;
        push(line);
        if (typeof original === 'function') return original.apply(g.console, arguments);
      };
    });
  }
  g.__tbDrain = function () {
    if (buf.length === 0) return '';
    var out = JSON.stringify(buf);
    buf.length = 0;
    return out;
  };
  return 'ok';
})()
