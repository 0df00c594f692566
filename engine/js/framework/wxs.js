// WXS modules for templates. The engine hands each module over once as a bundle (the entry
// file's path and the code of every file it may require), then calls its functions and reads
// its exports; answers are JSON texts, 'null' for every failure, so a template renders an
// empty value instead of stopping.
(function (g) {
  // Taken now: once the program is running, code may no longer be built from strings except
  // through this compiler.
  var compile = typeof g.__NativeFunction === 'function' ? g.__NativeFunction : Function;
  var modules = Object.create(null);

  function log(line) {
    if (typeof console !== 'undefined' && console.log) console.log(line);
  }

  function messageOf(e) {
    return e && e.message !== undefined ? String(e.message) : String(e);
  }

  function parseMaybe(value, fallback) {
    if (typeof value !== 'string') return value === undefined || value === null ? fallback : value;
    try { return JSON.parse(value); } catch (e) { return fallback; }
  }

  function normalize(path) {
    var kept = [];
    var parts = String(path).split('/');
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      if (p === '' || p === '.') continue;
      if (p === '..') { if (kept.length) kept.pop(); continue; }
      kept.push(p);
    }
    return kept.join('/');
  }

  function dirname(path) {
    var i = path.lastIndexOf('/');
    return i < 0 ? '' : path.slice(0, i);
  }

  function getDate() {
    var a = Array.prototype.slice.call(arguments);
    if (a.length === 0) return new Date();
    return new (Function.prototype.bind.apply(Date, [null].concat(a)))();
  }

  function getRegExp(pattern, flags) {
    return flags === undefined ? new RegExp(pattern) : new RegExp(pattern, flags);
  }

  // WXS names a value's type by the text its `constructor` reads ("Array", "Object", ...), and
  // programs compare it (`v.constructor === 'Array'`). Module code reads it through a symbol only
  // it is given: the realm's own `constructor` stays as it is for every other script.
  var typeKey = Symbol('wxs type');
  var typeNames = { Array: 1, Object: 1, String: 1, Number: 1, Boolean: 1, Function: 1, Date: 1, RegExp: 1 };
  Object.defineProperty(Object.prototype, typeKey, {
    configurable: true,
    enumerable: false,
    get: function () {
      var name = Object.prototype.toString.call(this).slice(8, -1);
      return typeNames[name] === 1 ? name : 'Object';
    },
    // An assignment makes an own member, as it would have for `constructor`.
    set: function (v) {
      Object.defineProperty(this, typeKey, { value: v, writable: true, configurable: true, enumerable: false });
    }
  });

  // The source with every member read `.constructor` (white space allowed around the dot) made a
  // read of the type key. Texts and comments are copied as they are; WXS has no regular
  // expression literals, so a "/" starts a comment or is a division.
  function withTypeReads(src) {
    var out = '';
    var i = 0;
    var n = src.length;
    var from = 0;
    while (i < n) {
      var c = src.charAt(i);
      if (c === '"' || c === "'" || c === '`') {
        for (i++; i < n && src.charAt(i) !== c; i++) if (src.charAt(i) === '\\') i++;
        i++;
      } else if (c === '/' && src.charAt(i + 1) === '/') {
        while (i < n && src.charAt(i) !== '\n') i++;
      } else if (c === '/' && src.charAt(i + 1) === '*') {
        var end = src.indexOf('*/', i + 2);
        i = end < 0 ? n : end + 2;
      } else if (c === '.') {
        var m = /^\.\s*constructor(?![\w$])/.exec(src.slice(i, i + 64));
        if (m) {
          out += src.slice(from, i) + '[__wxsTypeKey]';
          i += m[0].length;
          from = i;
        } else {
          i++;
        }
      } else {
        i++;
      }
    }
    return out + src.slice(from);
  }

  // One bundle's files as CommonJS modules: each file runs once, on its first require.
  function Loader(files) {
    this.files = Object.create(null);
    this.cache = Object.create(null);
    for (var key in files) {
      if (Object.prototype.hasOwnProperty.call(files, key)) this.files[normalize(key)] = String(files[key]);
    }
  }

  Loader.prototype.find = function (key) {
    var candidates = [key, key + '.wxs'];
    for (var i = 0; i < candidates.length; i++) {
      if (Object.prototype.hasOwnProperty.call(this.files, candidates[i])) return candidates[i];
    }
    return null;
  };

  Loader.prototype.load = function (fromDir, request) {
    request = String(request);
    var joined = request.charAt(0) === '/' ? request : (fromDir ? fromDir + '/' + request : request);
    var key = this.find(normalize(joined));
    if (key === null) throw new Error('wxs module not found: ' + request);
    if (Object.prototype.hasOwnProperty.call(this.cache, key)) return this.cache[key].exports;
    var record = { exports: {} };
    this.cache[key] = record;
    var self = this;
    var dir = dirname(key);
    var factory = compile('module', 'exports', 'require', 'getDate', 'getRegExp', '__wxsTypeKey',
      withTypeReads(this.files[key]));
    try {
      factory.call(record.exports, record, record.exports,
        function (r) { return self.load(dir, r); }, getDate, getRegExp, typeKey);
    } catch (e) {
      delete this.cache[key];
      throw e;
    }
    return record.exports;
  };

  // Defines the module once; a later call for the same id does nothing. `bundle` is the JSON
  // text (or object) {entry, files}; anything else defines an empty module.
  g.__wxsDefine = function (id, bundle) {
    id = String(id);
    if (Object.prototype.hasOwnProperty.call(modules, id)) return;
    var b = parseMaybe(bundle, {});
    if (b === null || typeof b !== 'object') b = {};
    var entry = typeof b.entry === 'string' ? b.entry : '';
    var exportsValue = {};
    if (entry && b.files && typeof b.files === 'object') {
      try {
        exportsValue = new Loader(b.files).load('', '/' + normalize(entry));
      } catch (e) {
        log('[wxs] ' + entry + ': ' + messageOf(e));
        exportsValue = {};
      }
    }
    modules[id] = { exports: exportsValue };
  };

  // Calls the function at `path` from the module's exports, with the object holding it as
  // `this`; the JSON text of the result.
  g.__wxsCall = function (id, path, args) {
    var m = modules[String(id)];
    if (!m) return 'null';
    var steps = parseMaybe(path, []);
    var list = parseMaybe(args, []);
    if (!Array.isArray(steps)) steps = [];
    if (!Array.isArray(list)) list = [];
    var holder = null;
    var value = m.exports;
    for (var i = 0; i < steps.length; i++) {
      if (value === null || value === undefined) return 'null';
      holder = value;
      value = value[steps[i]];
    }
    if (typeof value !== 'function') return 'null';
    var result;
    try {
      result = value.apply(holder, list);
    } catch (e) {
      log('[wxs] ' + steps.join('.') + ': ' + messageOf(e));
      return 'null';
    }
    if (result === undefined) return 'null';
    try {
      var text = JSON.stringify(result);
      return text === undefined ? 'null' : text;
    } catch (e) {
      return 'null';
    }
  };

  // The module's exports as JSON (functions drop out).
  g.__wxsExports = function (id) {
    var m = modules[String(id)];
    if (!m) return 'null';
    try {
      var text = JSON.stringify(m.exports);
      return text === undefined ? '{}' : text;
    } catch (e) {
      return '{}';
    }
  };
})(typeof globalThis !== 'undefined' ? globalThis : this);
