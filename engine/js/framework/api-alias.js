// Other global names for the API object: the fixed nb, gb and mb, configured names, and
// names guessed from how a program's scripts use them. ES5 only, no natives: the same text
// runs in the web game page and the HTML export.
(function (g) {
  if (typeof wx !== 'object' || !wx) return;
  var NAME = /^[A-Za-z_$][\w$]*$/;
  var PLATFORM = ['my', 'tt', 'qq', 'swan', 'ks', 'jd', 'dd', 'xhs', 'qh', 'has', 'uni', 'Taro', 'plus'];
  var MIN_HITS = 2;
  var installed = { wx: true };
  var impl = (typeof g.__wxImpl === 'object' && g.__wxImpl) ? g.__wxImpl : wx;

  function alias(n) {
    if (typeof n !== 'string' || !NAME.test(n)) return false;
    if (installed[n] === true || g[n] === wx) {
      installed[n] = true;
      return true;
    }
    if (typeof g[n] !== 'undefined' || n in g) return false;
    g[n] = wx;
    installed[n] = true;
    return true;
  }

  function isAlias(n) { return installed[n] === true; }

  function guess(cands) {
    if (!cands || typeof cands !== 'object') return;
    for (var n in cands) {
      if (!Object.prototype.hasOwnProperty.call(cands, n)) continue;
      if (installed[n] === true || PLATFORM.indexOf(n) >= 0 || n in g) continue;
      var list = cands[n];
      var hits = [];
      if (list && list.length) {
        for (var i = 0; i < list.length; i++) {
          var m = list[i];
          if (typeof m !== 'string' || m.slice(0, 2) === '__' || hits.indexOf(m) >= 0) continue;
          if (typeof impl[m] === 'function') hits.push(m);
        }
      }
      if (hits.length >= MIN_HITS && alias(n) && typeof console !== 'undefined' && console.log) {
        console.log('[API 别名] ' + n + '.* → ' + (g.__mpNs || 'wx') + '.*（按函数名认出：' +
          hits.slice(0, 4).join(', ') + (hits.length > 4 ? ' …' : '') + '）');
      }
    }
  }

  g.__wxAlias = alias;
  g.__wxIsAlias = isAlias;
  g.__wxAliasGuess = guess;
  alias('nb');
  alias('gb');
  alias('mb');
})(typeof globalThis !== 'undefined' ? globalThis : this);
