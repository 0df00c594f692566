// Reports, once per name, API names a program reads that the framework does not have.
(function (g) {
  if (typeof Proxy !== 'function' || typeof wx !== 'object' || !wx || wx.__probed) return;
  var impl = wx;
  g.__wxImpl = impl;
  impl.__probed = true;
  var warned = {};
  g.__warned = warned;
  var probe = new Proxy(impl, {
    get: function (target, key) {
      if (typeof key === 'string' && !(key in target) && key.slice(0, 2) !== '__') {
        if (!warned[key]) {
          warned[key] = true;
          if (typeof console !== 'undefined' && console.warn)
            console.warn('[未实现的 API] ' + (g.__mpNs || 'wx') + '.' + key);
        }
        return undefined;
      }
      return target[key];
    }
  });
  wx = probe;
  if (typeof g.uni !== 'undefined' && g.uni === impl) g.uni = probe;
})(typeof globalThis !== 'undefined' ? globalThis : this);
