// Builds another platform's API object from the internal one (__mpApi) and an adapter table:
// which names exist, which take another internal name, which results carry file paths in the
// platform's own form, and which values are the platform's own. ES5 only, no natives.
(function (g) {
  var api = g.__mpApi;
  if (typeof api !== 'object' || !api) return;
  var hasWeakMap = typeof WeakMap === 'function';

  function isPlain(v) {
    if (v === null || typeof v !== 'object') return false;
    if (Object.prototype.toString.call(v) === '[object Array]') return true;
    var p = Object.getPrototypeOf(v);
    return p === Object.prototype || p === null;
  }

  function pathOut(s, map) {
    if (!map || typeof s !== 'string' || s.indexOf('wxfile://') < 0) return s;
    return s.replace(/wxfile:\/\/([A-Za-z0-9_]*)/g, function (all, seg) {
      var dirs = map.dirs || {};
      return map.scheme + (Object.prototype.hasOwnProperty.call(dirs, seg) ? dirs[seg] : seg);
    });
  }

  function conv(v, map, depth) {
    if (typeof v === 'string') return pathOut(v, map);
    if (depth <= 4 && isPlain(v)) {
      for (var k in v) {
        if (Object.prototype.hasOwnProperty.call(v, k)) v[k] = conv(v[k], map, depth + 1);
      }
    }
    return v;
  }

  function wrapCb(cb, map) {
    return function () {
      var args = [];
      for (var i = 0; i < arguments.length; i++) args.push(conv(arguments[i], map, 0));
      return cb.apply(this, args);
    };
  }

  function wrapPaths(f, self, map) {
    return function () {
      var args = [];
      for (var i = 0; i < arguments.length; i++) {
        var a = arguments[i];
        if (typeof a === 'function') {
          args.push(wrapCb(a, map));
        } else if (isPlain(a) && Object.prototype.toString.call(a) !== '[object Array]') {
          var copy = {};
          for (var k in a) {
            if (!Object.prototype.hasOwnProperty.call(a, k)) continue;
            copy[k] = typeof a[k] === 'function' ? wrapCb(a[k], map) : a[k];
          }
          args.push(copy);
        } else {
          args.push(a);
        }
      }
      var result;
      try {
        result = f.apply(self === undefined ? this : self, args);
      } catch (e) {
        if (e && typeof e.message === 'string') e.message = pathOut(e.message, map);
        throw e;
      }
      if (result && typeof result.then === 'function' && !isPlain(result)) {
        return result.then(function (v) { return conv(v, map, 0); },
          function (e) { throw conv(e, map, 0); });
      }
      return conv(result, map, 0);
    };
  }

  var wrappers = hasWeakMap ? new WeakMap() : null;
  function wrapObject(o, map) {
    if (o === null || typeof o !== 'object') return o;
    if (wrappers && wrappers.has(o)) return wrappers.get(o);
    var w = Object.create(o);
    var seen = {};
    for (var p = o; p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
      var names = Object.getOwnPropertyNames(p);
      for (var i = 0; i < names.length; i++) {
        var n = names[i];
        if (n === 'constructor' || seen[n]) continue;
        var d = Object.getOwnPropertyDescriptor(p, n);
        if (!d || !('value' in d)) continue;
        seen[n] = true;
        if (typeof d.value === 'function') w[n] = wrapPaths(d.value, o, map);
      }
    }
    if (wrappers) wrappers.set(o, w);
    return w;
  }

  function patchMethods(f, methods, map) {
    return function () {
      var o = f.apply(api, arguments);
      if (o && typeof o === 'object' && !o.__mpPatched) {
        for (var i = 0; i < methods.length; i++) {
          if (typeof o[methods[i]] === 'function') o[methods[i]] = wrapPaths(o[methods[i]], o, map);
        }
        try { Object.defineProperty(o, '__mpPatched', { value: true }); } catch (e) {}
      }
      return o;
    };
  }

  g.__mpPathOut = function (s) {
    return typeof s === 'string' && g.__mpPathMap ? pathOut(s, g.__mpPathMap) : s;
  };

  g.__mpBuild = function (ns, spec) {
    spec = spec || {};
    var rename = spec.rename || {}, values = spec.values || {}, paths = spec.paths || {};
    var map = spec.pathMap;
    var names = [], seen = {};
    function add(n) { if (!seen[n]) { seen[n] = true; names.push(n); } }
    var own = Object.getOwnPropertyNames(api);
    for (var i = 0; i < own.length; i++) if (own[i].slice(0, 2) !== '__') add(own[i]);
    for (var r in rename) if (Object.prototype.hasOwnProperty.call(rename, r)) add(r);
    for (var v in values) if (Object.prototype.hasOwnProperty.call(values, v)) add(v);
    var exclude = spec.exclude || [], excludeIf = spec.excludeIf || [];
    names = names.filter(function (n) {
      if (exclude.indexOf(n) >= 0) return false;
      for (var j = 0; j < excludeIf.length; j++) if (excludeIf[j].test(n)) return false;
      return true;
    });

    var out = {};
    function source(k) { return api[Object.prototype.hasOwnProperty.call(rename, k) ? rename[k] : k]; }
    names.forEach(function (k) {
      if (Object.prototype.hasOwnProperty.call(values, k)) {
        out[k] = values[k];
        return;
      }
      var entry = paths[k];
      var cachedFor, cached;
      Object.defineProperty(out, k, {
        configurable: true,
        enumerable: true,
        get: function () {
          var f = source(k);
          if (!entry || typeof f !== 'function') return f;
          if (cachedFor === f) return cached;
          var w;
          if (entry.methods) {
            w = patchMethods(f, entry.methods, map);
          } else {
            var inner = wrapPaths(f, api, map);
            w = entry.object ? function () { return wrapObject(inner.apply(this, arguments), map); } : inner;
          }
          if (f.__default) w.__default = true;
          cachedFor = f;
          cached = w;
          return w;
        },
        set: function (value) {
          Object.defineProperty(out, k, { value: value, writable: true, enumerable: true, configurable: true });
        }
      });
    });
    g[ns] = out;
    return out;
  };
})(typeof globalThis !== 'undefined' ? globalThis : this);
