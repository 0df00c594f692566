// Mini programs may not build code from strings. The engine refuses such compilation for
// the program; this module gives the refusals their messages. The framework's compiler
// (__NativeFunction) was taken into the closures of the modules that need it while they
// loaded; the global goes now, so programs cannot reach it.
(function (g) {
  var NativeFunction = Function;
  function denied(what) {
    var e = new Error(what + ' is not supported in mini program');
    e.name = 'EvalError';
    return e;
  }
  var Banned = function Function() { throw denied('new Function'); };
  Banned.prototype = NativeFunction.prototype;
  try {
    Object.defineProperty(NativeFunction.prototype, 'constructor', { value: Banned, writable: true, configurable: true });
  } catch (e) {}
  g.Function = Banned;
  g.eval = function () { throw denied('eval'); };
  try { delete g.__NativeFunction; } catch (e) {}
})(typeof globalThis !== 'undefined' ? globalThis : this);
