/* zorvane 响应式运行时（导出 HTML 工程） */
(function (global) {
  'use strict';

  var doc = global.document;
  var appConfig = null;
  var appInstance = null;
  var pageConfig = null;
  var page = null;
  var warned = {};

  function logError(where, e) {
    try { console.error('[' + where + ']', e && e.stack ? e.stack : e); } catch (_) {}
  }
  function warnOnce(message) {
    if (warned[message]) return;
    warned[message] = true;
    try { console.warn(message); } catch (_) {}
  }
  function isObject(v) { return v !== null && typeof v === 'object'; }
  function own(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function truthyAttr(v) { return v === true || v === 'true' || v === '1' || v === 1; }
  // The attribute test of the export: absent is false; otherwise the trimmed text is true when
  // empty, "1" or "true".
  function exportTruthy(v) {
    if (v === undefined || v === null) return false;
    if (typeof v !== 'string') return truthyAttr(v);
    var t = v.trim();
    return t === '' || t === '1' || t === 'true';
  }
  function num(v, fallback) {
    if (typeof v === 'number') return isFinite(v) ? v : fallback;
    if (typeof v !== 'string' || v.trim() === '') return fallback;
    var n = Number(v.trim());
    return isFinite(n) ? n : fallback;
  }
  function numText(n) { return String(n); }
  function escapeAttr(s) {
    return String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  }
  function escapeText(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  function camel(name) {
    return name.replace(/-([a-z])/g, function (_, c) { return c.toUpperCase(); });
  }
  function parseValue(text) {
    if (typeof text !== 'string') return text;
    try { return JSON.parse(text); } catch (_) { return text; }
  }

  // ---- Package modules -----------------------------------------------------------------------

  // The package's scripts as CommonJS modules: helpers are defined by path in common/modules.js
  // and run once on first require; app and page scripts run at once with their own require.
  var modules = Object.create(null);
  var moduleCache = Object.create(null);
  function normalizePath(path) {
    var kept = [];
    String(path).split('/').forEach(function (p) {
      if (p === '' || p === '.') return;
      if (p === '..') { kept.pop(); return; }
      kept.push(p);
    });
    return kept.join('/');
  }
  function stripJs(key) { return key.length > 3 && key.slice(-3) === '.js' ? key.slice(0, -3) : key; }
  function dirOf(key) { var i = key.lastIndexOf('/'); return i < 0 ? '' : key.slice(0, i); }
  function localRequire(key) {
    var dir = dirOf(key);
    return function (request) { return requireFrom(dir, request); };
  }
  function requireFrom(dir, request) {
    request = String(request);
    var joined = request.charAt(0) === '/' ? request.slice(1) : (dir ? dir + '/' + request : request);
    var key = stripJs(normalizePath(joined));
    if (!modules[key] && modules[key + '/index']) key += '/index';
    if (moduleCache[key]) return moduleCache[key].exports;
    var factory = modules[key];
    if (!factory) throw new Error('Cannot find module: ' + request + ' (resolved: ' + key + ')');
    var record = { exports: {} };
    moduleCache[key] = record;
    try {
      factory.call(record.exports, record, record.exports, localRequire(key));
    } catch (e) {
      delete moduleCache[key];
      throw e;
    }
    return record.exports;
  }
  global.__wxDefine = function (path, factory) { modules[stripJs(normalizePath(path))] = factory; };
  global.__wxRun = function (path, factory) {
    var key = stripJs(normalizePath(path));
    var record = { exports: {} };
    try {
      factory.call(record.exports, record, record.exports, localRequire(key));
    } catch (e) {
      logError(key + '.js', e);
    }
    return record.exports;
  };
  global.require = function (request) { return requireFrom('', request); };

  // ---- Expressions -------------------------------------------------------------------------

  // An expression whose names are all known reads each from the scope, or from the page's
  // globals when the scope lacks it: what `with (scope)` does, without its slow name lookups.
  // Any other expression runs inside `with`.
  var exprCache = Object.create(null);
  // The body of that function for an expression, or null when a name is not known.
  function plainBody(code) {
    var deps = exprDeps(code);
    if (deps[0] === ALL) return null;
    var names = [];
    for (var i = 0; i < deps.length; i++) {
      var n = deps[i][0];
      if (!/^[A-Za-z_$][\w$]*$/.test(n) || n === '__s' || n === '__g') return null;
      if (names.indexOf(n) < 0) names.push(n);
    }
    return names.map(function (n) { var q = JSON.stringify(n); return 'var ' + n + ' = ' + q + ' in __s ? __s[' + q + '] : __g[' + q + '];'; }).join('') +
      ' return (' + code + '\n);';
  }
  // Every expression of a page is compiled at once before its first render: one compile is much
  // cheaper than one per expression. An expression the batch leaves out is compiled when used.
  function compileAll(nodes) {
    var codes = [];
    var bodies = [];
    var seen = Object.create(null);
    var add = function (text) {
      if (typeof text !== 'string' || text.indexOf('{{') < 0) return;
      var parts = textParts(text);
      var list = parts.single !== undefined ? [parts.single] : parts.list.filter(function (_, i) { return i % 2 === 1; });
      list.forEach(function (code) {
        if (exprCache[code] !== undefined || seen[code]) return;
        var body = plainBody(code);
        if (body === null) return;
        seen[code] = true;
        codes.push(code);
        bodies.push(body);
      });
    };
    (function walk(list) {
      for (var i = 0; i < (list || []).length; i++) {
        var n = list[i];
        if (!n) continue;
        if (n.t === 'tx') add(n.x);
        if (n.t !== 'el') continue;
        for (var k in n.a) if (own(n.a, k)) add(n.a[k]);
        if (n.n !== 'wxs') walk(n.c);
      }
    })(nodes);
    if (!codes.length) return;
    try {
      var fns = new Function('return [' + bodies.map(function (b) { return 'function (__s, __g) {' + b + '\n}'; }).join(',\n') + '\n];')();
      if (!Array.isArray(fns) || fns.length !== codes.length) return;
      for (var c = 0; c < codes.length; c++) exprCache[codes[c]] = fns[c];
    } catch (_) {}
  }
  function compileExpr(code) {
    var fn = exprCache[code];
    if (fn === undefined) {
      fn = null;
      var body = plainBody(code);
      if (body !== null) {
        try { fn = new Function('__s', '__g', body); } catch (_) { fn = null; }
      }
      if (!fn) {
        try {
          var inside = new Function('__s', 'with (__s) { return (' + code + '); }');
          fn = function (scope) { return inside(scope); };
        } catch (e) {
          warnOnce('表达式无法解析：' + code);
        }
      }
      exprCache[code] = fn;
    }
    return fn;
  }
  function evalExpr(code, scope) {
    var fn = compileExpr(code);
    if (!fn) return undefined;
    try { return fn(scope, global); } catch (_) { return undefined; }
  }
  // A text with {{ }} parts: a single binding keeps its value's type; mixed text joins strings.
  // Each text of the page's WXML is split once: every render evaluates only its bindings.
  var textCache = {};
  function textParts(text) {
    var parts = textCache[text];
    if (parts !== undefined) return parts;
    var single = /^\s*\{\{([\s\S]*?)\}\}\s*$/.exec(text);
    if (single && text.indexOf('{{') === text.lastIndexOf('{{')) {
      var code = single[1].trim();
      // An object written without its braces, as a template's data: "a: 1, b" or "...item".
      if (code.charAt(0) !== '{' && ((code.indexOf(':') > 0 && /^[\w$]+\s*:/.test(code)) || code.slice(0, 3) === '...')) code = '{' + code + '}';
      parts = { single: code };
    } else {
      // Static text, binding, static text, ... ending with static text.
      var list = [];
      var re = /\{\{([\s\S]*?)\}\}/g;
      var last = 0, m;
      while ((m = re.exec(text)) !== null) {
        list.push(text.slice(last, m.index), m[1].trim());
        last = re.lastIndex;
      }
      list.push(text.slice(last));
      parts = { list: list };
    }
    textCache[text] = parts;
    return parts;
  }
  function interpolate(text, scope) {
    if (typeof text !== 'string' || text.indexOf('{{') < 0) return text;
    var parts = textParts(text);
    if (parts.single !== undefined) return evalExpr(parts.single, scope);
    var list = parts.list;
    var out = list[0];
    for (var i = 1; i < list.length; i += 2) {
      var v = evalExpr(list[i], scope);
      out += (v === undefined || v === null ? '' : isObject(v) ? JSON.stringify(v) : String(v)) + list[i + 1];
    }
    return out;
  }
  function childScope(parent, vars) {
    var s = Object.create(parent);
    for (var k in vars) if (own(vars, k)) s[k] = vars[k];
    return s;
  }

  // ---- WXS modules ---------------------------------------------------------------------------

  function runWxsFile(files, path, cache) {
    if (own(cache, path)) return cache[path].exports;
    if (!own(files, path)) throw new Error('找不到 wxs 模块 ' + path);
    var module = { exports: {} };
    cache[path] = module;
    var requireFn = function (rel) {
      var base = path.split('/').slice(0, -1);
      rel.split('/').forEach(function (part) {
        if (part === '..') base.pop();
        else if (part !== '.' && part !== '') base.push(part);
      });
      var target = base.join('/');
      if (!own(files, target) && own(files, target + '.wxs')) target += '.wxs';
      return runWxsFile(files, target, cache);
    };
    var getDate = function () {
      var a = Array.prototype.slice.call(arguments);
      return a.length ? new (Function.prototype.bind.apply(Date, [null].concat(a)))() : new Date();
    };
    var getRegExp = function (p, f) { return new RegExp(p, f); };
    new Function('module', 'exports', 'require', 'getDate', 'getRegExp', files[path])(
      module, module.exports, requireFn, getDate, getRegExp);
    return module.exports;
  }
  function collectWxs(nodes) {
    var modules = {};
    (nodes || []).forEach(function (n) {
      if (!n || n.t !== 'el' || n.n !== 'wxs') return;
      var name = n.a && n.a.module;
      if (!name || own(modules, name)) return;
      var text = (n.c || []).map(function (c) { return c.t === 'tx' ? c.x : ''; }).join('');
      try {
        if (n.a && own(n.a, '__wxs_bundle')) {
          var bundle = JSON.parse(n.a.__wxs_bundle || text);
          modules[name] = runWxsFile(bundle.files || {}, bundle.entry, {});
        } else {
          var files = { '<inline>': text };
          modules[name] = runWxsFile(files, '<inline>', {});
        }
      } catch (e) {
        logError('wxs ' + name, e);
        modules[name] = {};
      }
    });
    return modules;
  }

  // ---- What each binding reads ---------------------------------------------------------------

  // A binding reads data paths: "item.t" is [item, t]; "rows.length" and "rows.map(f)" read the
  // whole of rows. Anything the scan cannot follow (template strings, regular expressions,
  // functions, this) reads everything: the binding is evaluated on every change.
  var ALL = ['\u0000'];
  var NOT_NAMES = { 'true': 1, 'false': 1, 'null': 1, 'undefined': 1, 'typeof': 1, 'instanceof': 1, 'in': 1, 'new': 1, 'void': 1, 'delete': 1 };
  var depsCache = Object.create(null);
  function idStart(c) {
    var k = c.charCodeAt(0);
    return (k >= 97 && k <= 122) || (k >= 65 && k <= 90) || k === 95 || k === 36 || k >= 128;
  }
  function idPart(c) { return idStart(c) || (c >= '0' && c <= '9'); }
  function skipSpace(code, i) { while (i < code.length && isSpace(code.charCodeAt(i))) i++; return i; }
  function exprDeps(code) {
    var cached = depsCache[code];
    if (cached) return cached;
    var deps = [];
    if (/[`\/]|\bthis\b|\bfunction\b/.test(code)) deps.push(ALL);
    var i = 0, len = code.length, afterDot = false;
    while (deps[0] !== ALL && i < len) {
      var c = code.charAt(i);
      if (c === '"' || c === "'") {
        for (i++; i < len && code.charAt(i) !== c; i++) if (code.charAt(i) === '\\') i++;
        i++; afterDot = false; continue;
      }
      if (/[0-9]/.test(c)) { while (i < len && /[\w.]/.test(code.charAt(i))) i++; afterDot = false; continue; }
      if (c === '.') {
        if (code.substr(i, 3) === '...') { i += 3; afterDot = false; } else { i++; afterDot = true; }
        continue;
      }
      if (!idStart(c)) { i++; afterDot = false; continue; }
      var start = i;
      while (i < len && idPart(code.charAt(i))) i++;
      var name = code.slice(start, i);
      if (afterDot || own(NOT_NAMES, name)) { afterDot = false; continue; }
      var segs = [name];
      for (;;) {
        var j = skipSpace(code, i);
        if (code.charAt(j) === '.' && code.charAt(j + 1) !== '.') {
          var k = skipSpace(code, j + 1);
          if (!idStart(code.charAt(k))) break;
          var e = k;
          while (e < len && idPart(code.charAt(e))) e++;
          segs.push(code.slice(k, e));
          i = e;
          continue;
        }
        var m = code.charAt(j) === '[' ? /^\[\s*(?:(\d+)|'([^'\\]*)'|"([^"\\]*)")\s*\]/.exec(code.slice(j)) : null;
        if (!m) break;
        segs.push(m[1] !== undefined ? String(Number(m[1])) : m[2] !== undefined ? m[2] : m[3]);
        i = j + m[0].length;
      }
      if (segs.length > 1 && (code.charAt(skipSpace(code, i)) === '(' || segs[segs.length - 1] === 'length')) segs.pop();
      deps.push(segs);
      afterDot = false;
    }
    if (deps[0] === ALL) deps = [ALL];
    depsCache[code] = deps;
    return deps;
  }
  function textDeps(text) {
    if (typeof text !== 'string' || text.indexOf('{{') < 0) return [];
    var parts = textParts(text);
    if (parts.single !== undefined) return exprDeps(parts.single);
    var deps = [];
    for (var i = 1; i < parts.list.length; i += 2) deps = deps.concat(exprDeps(parts.list[i]));
    return deps;
  }
  function unionDeps(lists) {
    var seen = Object.create(null);
    var out = [];
    for (var i = 0; i < lists.length; i++) {
      for (var j = 0; j < lists[i].length; j++) {
        var d = lists[i][j];
        if (d === ALL) return [ALL];
        var key = d.join('\u0001');
        if (!seen[key]) { seen[key] = true; out.push(d); }
      }
    }
    return out;
  }
  var SKIPPED_ATTRS = { 'wx:if': 1, 'wx:elif': 1, 'wx:else': 1, 'wx:key': 1, 'wx:for': 1, 'wx:for-items': 1, 'wx:for-item': 1, 'wx:for-index': 1 };
  // The paths a WXML node reads, kept on the node: its condition, its list (wx:for), its
  // attributes, its children, and the whole subtree in the names of the node's own scope.
  function infoOf(n) {
    if (n.__d) return n.__d;
    var d = { cond: [], list: [], attrs: [], kids: [], own: [], sub: [], other: [], simple: null };
    if (n.t === 'tx') {
      d.sub = textDeps(n.x);
    } else if (n.t === 'el') {
      var a = n.a || {};
      if (own(a, 'wx:if')) d.cond = textDeps(a['wx:if']);
      else if (own(a, 'wx:elif')) d.cond = textDeps(a['wx:elif']);
      var attrs = [];
      for (var k in a) if (own(a, k) && !own(SKIPPED_ATTRS, k)) attrs.push(textDeps(a[k]));
      d.attrs = unionDeps(attrs);
      d.kids = unionDeps((n.c || []).map(function (c) { return c ? infoOf(c).sub : []; }));
      if (own(a, 'wx:for') || own(a, 'wx:for-items')) {
        var code = own(a, 'wx:for') ? a['wx:for'] : a['wx:for-items'];
        d.list = textDeps(code);
        var itemName = a['wx:for-item'] || 'item';
        var indexName = a['wx:for-index'] || 'index';
        var body = infoOf(forCopy(n)).sub;
        var through = [];
        d.other = body.filter(function (dep) {
          if (dep !== ALL && (dep[0] === itemName || dep[0] === indexName)) { through = d.list; return false; }
          return true;
        });
        d.sub = unionDeps([d.cond, d.list, through, d.other]);
        var chain = /^\s*\{\{\s*([\w$]+(?:\s*\.\s*[\w$]+|\[\d+\])*)\s*\}\}\s*$/.exec(String(code));
        if (chain && d.list.length === 1 && d.list[0] !== ALL && d.list[0].length === splitPath(chain[1].replace(/\s/g, '')).length) d.simple = d.list[0];
      } else if (n.n === 'template') {
        d.own = unionDeps([textDeps(a.is), textDeps(a.data)]);
        d.sub = unionDeps([d.cond, d.own]);
      } else if (n.n === 'include') {
        d.sub = [ALL];
      } else if (n.n === 'import' || n.n === 'wxs') {
        d.sub = d.cond;
      } else {
        d.sub = unionDeps([d.cond, d.attrs, d.kids]);
      }
    }
    n.__d = d;
    return d;
  }
  // The element a wx:for repeats: the node without its loop attributes, made once.
  function forCopy(n) {
    if (n.__copy) return n.__copy;
    var plain = {};
    for (var k in n.a) if (own(n.a, k) && k !== 'wx:for' && k !== 'wx:for-items' && k !== 'wx:for-item' && k !== 'wx:for-index' && k !== 'wx:key') plain[k] = n.a[k];
    n.__copy = { t: 'el', n: n.n, a: plain, c: n.c };
    return n.__copy;
  }

  // The changed paths of one setData, as a tree: a node with `end` was assigned, so everything
  // under it changed. A node's `kids` (a Map by path step, made with the first) stay null on the
  // leaves.
  function changeTree(paths) {
    var root = { end: false, kids: null };
    for (var p = 0; p < paths.length; p++) {
      var node = root;
      var parts = paths[p];
      for (var i = 0; i < parts.length && !node.end; i++) {
        var kids = node.kids || (node.kids = new Map());
        var next = kids.get(parts[i]);
        if (!next) kids.set(parts[i], next = { end: false, kids: null });
        node = next;
      }
      node.end = true;
    }
    return root;
  }
  function kidOf(node, step) { return node.kids ? node.kids.get(step) : undefined; }
  // Whether a read of `path` (then `key`, then `tail` after its first step) meets a change: a
  // change at, above or below it.
  function meets(node, path, key, tail) {
    for (var i = 0; i < path.length; i++) {
      if (node.end) return true;
      node = kidOf(node, path[i]);
      if (!node) return false;
    }
    if (key !== null) {
      if (node.end) return true;
      node = kidOf(node, String(key));
      if (!node) return false;
    }
    if (tail) {
      for (var j = 1; j < tail.length; j++) {
        if (node.end) return true;
        node = kidOf(node, tail[j]);
        if (!node) return false;
      }
    }
    return true;
  }
  // The change node at `path`, or true when the path itself or one above it was assigned.
  function changeAt(node, path) {
    for (var i = 0; i < path.length; i++) {
      if (node.end) return true;
      node = kidOf(node, path[i]);
      if (!node) return null;
    }
    return node.end ? true : node;
  }
  // Loop variables name data paths. One frame per loop, innermost first: its item is the list's
  // path and the item's key, its index changes only with the list itself; a list that is not a
  // plain path (`path` null) gives both names its own reads.
  function frameOf(env, name) {
    while (env && env.indexName !== name && env.itemName !== name) env = env.up;
    return env;
  }
  function hits(deps, env, ch) {
    for (var i = 0; i < deps.length; i++) {
      var dep = deps[i];
      if (dep === ALL) return true;
      var f = env ? frameOf(env, dep[0]) : null;
      if (!f) { if (meets(ch, dep, null, null)) return true; }
      else if (!f.path) { if (hits(f.deps, f.env, ch)) return true; }
      else if (f.indexName === dep[0]) { if (changeAt(ch, f.path) === true) return true; }
      else if (meets(ch, f.path, f.key, dep)) return true;
    }
    return false;
  }
  function resolvePath(dep, env) {
    var f = env ? frameOf(env, dep[0]) : null;
    if (!f) return dep;
    if (!f.path || f.indexName === dep[0]) return null;
    return f.path.concat([String(f.key)], dep.slice(1));
  }
  var ROOT_ENV = null;

  // ---- Rendering to a virtual tree ------------------------------------------------------------

  var MAX_TEMPLATE_DEPTH = 16;
  var MAX_EXPANSIONS = 50000;

  function templatesOf(nodes) {
    var own_ = {};
    var imported = {};
    (nodes || []).forEach(function (n) {
      if (!n || n.t !== 'el') return;
      if (n.n === 'template' && n.a && n.a.name && !own(own_, n.a.name)) own_[n.a.name] = n;
      if (n.n === 'import') {
        (n.c || []).forEach(function (c) {
          if (c && c.t === 'el' && c.n === 'template' && c.a && c.a.name) imported[c.a.name] = c;
        });
      }
    });
    return function (name) { return own(own_, name) ? own_[name] : imported[name]; };
  }

  function Renderer(root) {
    this.root = root;
    this.lookup = templatesOf(root);
    this.wxs = collectWxs(root);
    this.expansions = 0;
    compileAll(root);
  }
  Renderer.prototype.scopeFor = function (data) {
    var s = Object.create(null);
    var k;
    for (k in data) if (own(data, k)) s[k] = data[k];
    for (k in this.wxs) if (own(this.wxs, k)) s[k] = this.wxs[k];
    return s;
  };
  // A render keeps, for each WXML node it went through, a record of what it made (`v`, one
  // virtual node, or `out`, a list), the records of its children (`kids`), a condition's value
  // (`c`) and a loop's keys and items. Given the changed paths, the next render makes again only
  // what reads a changed path and keeps every other virtual node as it was (the same object), so
  // the patch passes over it.
  //
  // Each record also keeps how many virtual nodes it made (`n`) and, when it made as many as the
  // last render, which of them are not the ones it made then (`e`, positions counted from its
  // first; null when unknown). A list whose records all made as many as before is the last
  // list but at those positions (`edits` of the list's records), so the patch visits only them.
  Renderer.prototype.render = function (data, ch) {
    this.expansions = 0;
    // The page's scope stays one object, so the compiled expressions see one shape.
    var scope = this.pageScope || (this.pageScope = Object.create(null));
    var k;
    for (k in data) if (own(data, k)) scope[k] = data[k];
    for (k in this.wxs) if (own(this.wxs, k)) scope[k] = this.wxs[k];
    var olds = ch && this.records ? this.records : null;
    // While a render given changes makes again only texts (no condition, list, attribute or new
    // node), it notes each (`plan`: record, node, scope) and the loop items they were made in
    // (`planItems`: scope, item name, list, position).
    this.plan = olds ? [] : null;
    this.planItems = olds ? [] : null;
    this.records = this.list(this.root, scope, ROOT_ENV, scope, ROOT_ENV, 0, [], olds, olds ? ch : null);
    var out = this.records.out;
    // Where the page's list differs from the last render's (`was`), and what it replaced there
    // when it is that list itself.
    this.edits = olds ? this.records.edits : null;
    this.was = olds ? this.out : null;
    this.replaced = this.records.replaced;
    this.out = out;
    return out;
  };
  // The same changes again as the last render's, when that render made again only texts: the
  // texts of its plan are evaluated again and written into their nodes, which is what the render
  // and the patch would do. Gives false, having changed nothing, when the plan no longer holds
  // (an item is not the list's item there any more, or a text becomes empty or stops being so).
  Renderer.prototype.quick = function (data) {
    var plan = this.plan;
    var items = this.planItems;
    if (!plan || !this.out) return false;
    var i;
    for (i = 0; i < items.length; i += 5) {
      var list = items[i + 2];
      if (!items[i] || items[i][items[i + 1]] !== list[items[i + 3]]) return false;
      if (i > 0 && list === items[i - 3] && items[i + 4] === items[i - 1]) continue;
      var at = data;
      var path = items[i + 4];
      for (var p = 0; p < path.length && isObject(at); p++) at = at[path[p]];
      if (at !== list) return false;
    }
    var scope = this.pageScope;
    var k;
    for (k in data) if (own(data, k)) scope[k] = data[k];
    for (k in this.wxs) if (own(this.wxs, k)) scope[k] = this.wxs[k];
    var texts = [];
    for (i = 0; i < plan.length; i += 3) {
      var v = plan[i].v;
      var text = textOf(plan[i + 1], plan[i + 2]);
      if ((text === '') !== (v === null) || (v && (!v.dom || v.dom.nodeType !== 3))) return false;
      texts.push(text);
    }
    for (i = 0; i < plan.length; i += 3) {
      var node = plan[i].v;
      var next = texts[i / 3];
      if (node && node.text !== next) { node.text = next; node.dom.nodeValue = next; }
    }
    return true;
  };
  // The characters the trim below removes (white space and the ideographic space).
  function isSpace(c) {
    if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
    if (c < 160) return false;
    return c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
      c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }
  function textOf(n, scope) {
    var text = interpolate(n.x, scope);
    text = text === undefined || text === null ? '' : String(text);
    if (text === '' || !(isSpace(text.charCodeAt(0)) || isSpace(text.charCodeAt(text.length - 1)))) return text;
    return text.replace(/^[\s\u3000]+|[\s\u3000]+$/g, '');
  }
  // Appends a list to another (in slices, so that no call takes too many arguments).
  function pushAll(out, list) {
    for (var i = 0; i < list.length; i += 4096) Array.prototype.push.apply(out, i === 0 && list.length <= 4096 ? list : list.slice(i, i + 4096));
  }
  var NO_NODES = [];
  var NO_EDITS = [];
  var FIRST_EDITED = [0];
  var IN_PLACE_LENGTH = 32;
  // Renders a list of WXML nodes after the virtual nodes in `out`; the records it returns hold
  // the whole list made (`out`).
  //
  // While each record makes as many nodes as its old one, the list is the last render's list
  // (`base`) but at the edited positions: nothing of it is copied, a record's nodes go to a
  // scratch list (`dest`) and only the edited ones are kept (`vals`). At the end they are
  // written into the old list itself, and the records say what they replaced (`replaced`), so
  // the patch still knows the old nodes there. Once a record makes another number of nodes, the
  // list so far is copied out and built as usual from then on.
  Renderer.prototype.list = function (nodes, scope, env, rootScope, rootEnv, depth, out, olds, ch) {
    var recs = [];
    var chainDone = true;
    var edits = olds ? [] : null;
    // (Short lists are cheaper to copy than to track.)
    var base = edits && olds.out && olds.out.length >= IN_PLACE_LENGTH && out.length === 0 ? olds.out : null;
    var vals = base ? [] : null;
    var dest = base ? [] : out;
    var at = 0;
    for (var i = 0; i < (nodes || []).length; i++) {
      var n = nodes[i];
      var old = olds ? olds[i] : null;
      var from = dest.length;
      var r;
      if (!n || (n.t !== 'tx' && n.t !== 'el')) { recs.push(null); continue; }
      if (n.t === 'tx') {
        r = old && !hits(infoOf(n).sub, env, ch) ? old : null;
        if (!r) {
          var text = textOf(n, scope);
          r = { v: text === '' ? null : { text: text }, n: text === '' ? 0 : 1, e: null, bulk: null };
          r.e = r.n ? FIRST_EDITED : NO_EDITS;
          if (this.plan) { if (old) this.plan.push(r, n, scope); else this.plan = null; }
        }
        if (r.v) dest.push(r.v);
        recs.push(r);
      } else {
        var a = n.a || {};
        r = { c: undefined, v: null, out: null, kids: null, n: 0, e: NO_EDITS, bulk: null };
        recs.push(r);
        var test = own(a, 'wx:if') ? a['wx:if'] : own(a, 'wx:elif') && !chainDone ? a['wx:elif'] : undefined;
        var shown = true;
        if (test !== undefined) {
          if (old && old.c !== undefined && !hits(infoOf(n).cond, env, ch)) r.c = old.c;
          else { r.c = !!interpolate(test, scope); this.plan = null; }
          chainDone = r.c;
          shown = r.c;
        } else if (own(a, 'wx:elif')) {
          shown = false;
        } else if (own(a, 'wx:else')) {
          shown = !chainDone;
          chainDone = true;
        } else {
          chainDone = true;
        }
        if (shown) {
          var prev = old && (old.v || old.out || old.items) ? old : null;
          if (own(a, 'wx:for') || own(a, 'wx:for-items')) this.forEach(n, scope, env, rootScope, rootEnv, depth, dest, prev, prev ? ch : null, r);
          else this.element(n, scope, env, rootScope, rootEnv, depth, dest, prev, prev ? ch : null, r);
        }
      }
      // The record's nodes: a loop that kept its items hands them over whole (`bulk`).
      var made = r.bulk || dest;
      var first = r.bulk ? 0 : from;
      var count = made.length - first;
      if (r !== old) r.n = count;
      if (edits && r !== old) {
        var before = edits;
        edits = addEdits(edits, old, r, at);
        if (base && edits) {
          for (var k = 0; k < r.e.length; k++) vals.push(made[first + r.e[k]]);
        } else if (base) {
          // The list no longer lines up with the old one: it is copied out as far as it went,
          // then this record's nodes (all of `made`: the scratch list holds only them).
          out = base.slice(0, at);
          for (var b = 0; b < vals.length; b++) out[before[b]] = vals[b];
          out = dest = out.concat(made);
          base = vals = null;
          r.bulk = null;
        }
      }
      if (r.bulk && !base) out = dest = out.concat(r.bulk);
      r.bulk = null;
      if (base) dest.length = 0;
      at += count;
    }
    if (base && at !== base.length) {
      // Fewer records than before (not expected: the WXML is the same): the old list is kept
      // as it was, and the new one made from it.
      out = base.slice(0, at);
      for (var c = 0; c < vals.length; c++) out[edits[c]] = vals[c];
      edits = null;
      base = null;
    }
    if (base) {
      var replaced = [];
      for (var e = 0; e < edits.length; e++) {
        replaced.push(base[edits[e]]);
        base[edits[e]] = vals[e];
      }
      out = base;
      recs.replaced = replaced;
    } else {
      recs.replaced = null;
    }
    recs.edits = edits;
    recs.out = out;
    return recs;
  };
  // The list's edits with a record's added (at `start` of the list), or null when the record
  // made another number of nodes than its old one, or does not know which it changed.
  function addEdits(edits, old, r, start) {
    if (!old || old.n !== r.n || !r.e) return null;
    for (var i = 0; i < r.e.length; i++) edits.push(start + r.e[i]);
    return edits;
  }
  function loopEntries(items) {
    var list = [];
    var keys = [];
    if (Array.isArray(items)) { list = items; for (var i = 0; i < items.length; i++) keys.push(i); }
    else if (typeof items === 'number') { for (var j = 0; j < items; j++) { list.push(j); keys.push(j); } }
    else if (typeof items === 'string') { list = items.split(''); for (var s = 0; s < list.length; s++) keys.push(s); }
    else if (isObject(items)) { keys = Object.keys(items); list = keys.map(function (k) { return items[k]; }); }
    return { list: list, keys: keys };
  }
  Renderer.prototype.forEach = function (n, scope, env, rootScope, rootEnv, depth, out, prev, ch, r) {
    var a = n.a;
    var d = prev ? infoOf(n) : null;
    var itemName = a['wx:for-item'] || 'item';
    var indexName = a['wx:for-index'] || 'index';
    var entries;
    if (prev && !hits(d.list, env, ch)) {
      entries = prev.entries;
    } else {
      var items = interpolate(own(a, 'wx:for') ? a['wx:for'] : a['wx:for-items'], scope);
      entries = prev && Array.isArray(items) && prev.entries.list === items && prev.entries.keys.length === items.length
        ? prev.entries : loopEntries(items);
      if (!prev || entries !== prev.entries) this.plan = null;
    }
    var list = entries.list;
    var keys = entries.keys;
    var copy = forCopy(n);
    var path = prev && d.simple ? resolvePath(d.simple, env) : null;
    // With the list at a plain path, an item needs making again when its own path changed or
    // when the body reads something else that changed; otherwise any change the loop reads
    // makes every item again (each keeps what does not read a change).
    var at = path ? changeAt(ch, path) : true;
    var every = !prev || at === true || hits(d.other, env, ch);
    r.entries = entries;
    // The usual case, a few items of an array changed by path: the others are kept in bulk.
    if (!every && entries === prev.entries && Array.isArray(list) && prev.nodes) {
      // The old record is dropped after this render: its item records and nodes are taken over
      // as they are.
      r.items = prev.items;
      r.nodes = prev.nodes;
      var changed = at && at.kids ? Array.from(at.kids.keys()) : NO_EDITS;
      var made = [];
      for (var c = 0; c < changed.length; c++) {
        var x = changed[c];
        var pos = +x;
        if (!(pos >= 0 && pos < list.length && String(pos) === x)) continue;
        if (this.plan) this.notePlanItem(at, x, itemName, list, pos, path);
        var one = [];
        r.items[pos] = this.loopItem(copy, itemName, indexName, list[pos], pos, scope, env, rootScope, rootEnv, depth, one, prev.items[pos], ch, path, d);
        if (r.nodes[pos] !== one[0]) made.push(pos);
        r.nodes[pos] = one[0];
      }
      r.e = made;
      r.bulk = r.nodes;
      return;
    }
    r.e = null;
    var first = out.length;
    r.items = [];
    for (var j = 0; j < list.length; j++) {
      var before = prev && prev.items[j] && prev.entries.keys[j] === keys[j] ? prev.items[j] : null;
      if (before && !every && !(at && kidOf(at, String(keys[j])))) {
        r.items.push(before);
        if (before.v) out.push(before.v);
        else pushAll(out, before.out);
        continue;
      }
      if (this.plan) {
        if (at === true) this.plan = null;
        else this.notePlanItem(at, String(keys[j]), itemName, list, j, path);
      }
      r.items.push(this.loopItem(copy, itemName, indexName, list[j], keys[j], scope, env, rootScope, rootEnv, depth, out, before, ch, path, d));
    }
    r.nodes = ONE_NODE_TAG(copy.n) ? out.slice(first) : null;
  };
  // An item made again for a render's plan: when the plan is used, the list must still be the
  // one at the list's data path, and the item the list's item there (the change assigned neither).
  Renderer.prototype.notePlanItem = function (at, key, itemName, list, pos, path) {
    var kid = at ? kidOf(at, key) : undefined;
    if (!path || (kid && kid.end)) { this.plan = null; return; }
    this.planItems.push(null, itemName, list, pos, path);
  };
  // Elements that make exactly one virtual node each.
  function ONE_NODE_TAG(tag) { return tag !== 'template' && tag !== 'include' && tag !== 'block' && tag !== 'import' && tag !== 'wxs'; }
  Renderer.prototype.loopItem = function (copy, itemName, indexName, value, key, scope, env, rootScope, rootEnv, depth, out, before, ch, path, d) {
    var itemScope = Object.create(scope);
    itemScope[itemName] = value;
    itemScope[indexName] = key;
    var noted = this.planItems;
    if (this.plan && noted.length && noted[noted.length - 5] === null) noted[noted.length - 5] = itemScope;
    var itemEnv = before ? { up: env, itemName: itemName, indexName: indexName, path: path, key: key, deps: d.list, env: env } : null;
    var ir = { c: undefined, v: null, out: null, kids: null };
    this.element(copy, itemScope, itemEnv, rootScope, rootEnv, depth, out, before, before ? ch : null, ir);
    return ir;
  };
  Renderer.prototype.attrsOf = function (n, scope) {
    var attrs = {};
    var a = n.a || {};
    for (var k in a) {
      if (!own(a, k) || k === 'wx:if' || k === 'wx:elif' || k === 'wx:else' || k === 'wx:key') continue;
      if (k.indexOf('model:') === 0) {
        var m = /^\s*\{\{\s*([\w$.\[\]'"]+)\s*\}\}\s*$/.exec(a[k]);
        if (m) attrs['__model'] = m[1];
        attrs[k.slice(6)] = interpolate(a[k], scope);
        continue;
      }
      attrs[k] = interpolate(a[k], scope);
    }
    return attrs;
  };
  Renderer.prototype.element = function (n, scope, env, rootScope, rootEnv, depth, out, prev, ch, r) {
    var tag = n.n;
    if (tag === 'import' || tag === 'wxs') { r.out = NO_NODES; return; }
    if (!prev) this.plan = null;
    var d = prev ? infoOf(n) : null;
    if (tag === 'template') {
      if (prev && !hits(d.own, env, ch)) { r.out = prev.out; pushAll(out, r.out); return; }
      this.plan = null;
      r.out = this.template(n, scope, depth);
      r.e = null;
      pushAll(out, r.out);
      return;
    }
    if (tag === 'include' || tag === 'block') {
      var s = tag === 'include' ? rootScope : scope;
      var e = tag === 'include' ? rootEnv : env;
      if (prev && tag === 'block' && !hits(d.kids, env, ch)) { r.out = prev.out; r.kids = prev.kids; }
      else {
        r.kids = this.list(n.c, s, e, rootScope, rootEnv, depth, [], prev ? prev.kids : null, prev ? ch : null);
        r.out = r.kids.out;
        r.e = r.kids.edits;
      }
      pushAll(out, r.out);
      return;
    }
    var attrsDirty = !prev || hits(d.attrs, env, ch);
    if (attrsDirty) this.plan = null;
    var kidsDirty = !prev || hits(d.kids, env, ch);
    if (!attrsDirty && !kidsDirty) { r.v = prev.v; r.kids = prev.kids; out.push(r.v); return; }
    r.kids = prev && !kidsDirty ? prev.kids
      : this.list(n.c, scope, env, rootScope, rootEnv, depth, [], prev ? prev.kids : null, prev ? ch : null);
    var children = prev && !kidsDirty ? prev.v.children : r.kids.out;
    // `edits` say where `children` differs from `was`, the old node's children (which may be
    // `children` itself, changed in place: `replaced` are the old nodes there).
    r.v = {
      tag: tag, attrs: attrsDirty ? this.attrsOf(n, scope) : prev.v.attrs, children: children,
      edits: prev && kidsDirty ? r.kids.edits : null, was: prev && kidsDirty ? prev.v.children : null,
      replaced: prev && kidsDirty ? r.kids.replaced : null
    };
    r.e = FIRST_EDITED;
    out.push(r.v);
  };
  // A template expands afresh whenever what it is given changes: its body sees only that.
  Renderer.prototype.template = function (n, scope, depth) {
    if (!n.a || !own(n.a, 'is')) return [];
    var name = interpolate(n.a.is, scope);
    var def = this.lookup(name);
    if (!def) return [];
    if (depth >= MAX_TEMPLATE_DEPTH) { warnOnce('模板嵌套超过 ' + MAX_TEMPLATE_DEPTH + ' 层：' + name); return []; }
    if (++this.expansions > MAX_EXPANSIONS) { warnOnce('模板展开超过 ' + MAX_EXPANSIONS + ' 次'); return []; }
    var dataText = n.a.data;
    var value = dataText === undefined ? {} : interpolate(dataText, scope);
    if (typeof dataText === 'string' && /^\s*\{\{[\s\S]*\}\}\s*$/.test(dataText) && !isObject(value)) {
      value = evalExpr('{' + dataText.trim().slice(2, -2) + '}', scope);
    }
    var tscope = this.scopeFor(isObject(value) ? value : {});
    return this.list(def.c, tscope, ROOT_ENV, tscope, ROOT_ENV, depth + 1, [], null, null).out;
  };

  // ---- Virtual nodes to DOM (the same mapping as the pre-rendered body) -----------------------

  var HTML_TAG = {
    view: 'div', text: 'span', icon: 'i', image: 'img', 'cover-image': 'img', input: 'input',
    radio: 'input', checkbox: 'input', video: 'video', audio: 'audio', button: 'button',
    canvas: 'canvas', textarea: 'textarea', navigator: 'a'
  };
  var VOID = { image: 1, 'cover-image': 1, input: 1, radio: 1, checkbox: 1 };
  var IMAGE_MODE = {
    aspectFit: 'object-fit:contain', aspectFill: 'object-fit:cover', widthFix: 'height:auto',
    heightFix: 'width:auto', top: 'object-fit:none;object-position:center top',
    bottom: 'object-fit:none;object-position:center bottom', center: 'object-fit:none;object-position:center',
    left: 'object-fit:none;object-position:left center', right: 'object-fit:none;object-position:right center',
    'top left': 'object-fit:none;object-position:left top', 'top right': 'object-fit:none;object-position:right top',
    'bottom left': 'object-fit:none;object-position:left bottom', 'bottom right': 'object-fit:none;object-position:right bottom'
  };

  function convertRpx(text) {
    return String(text).replace(/(^|[^\w.%#\\\-\u0080-\uffff])([+-]?(?:\d+\.?\d*|\.\d+))rpx/g, function (_, lead, n) {
      var x = Number(n) * 0.5;
      var whole = Math.trunc(x);
      return lead + (Math.abs(x - whole) < 0.000001 ? String(whole === 0 ? 0 : whole) : x.toFixed(3)) + 'px';
    });
  }
  function addStyle(style, part) {
    if (!part) return style;
    var t = style.replace(/\s+$/, '');
    if (t !== '' && t.charAt(t.length - 1) !== ';') style += ';';
    return style + part;
  }
  // A picture source as this page's document loads it: a package-absolute path, or one written
  // relative to the folder of an included file (the loader's "__dir" mark), becomes relative to
  // the document; addresses with a scheme or a host, page-relative paths and paths leading out
  // of the package stay as written.
  function pictureSrc(src, folder) {
    var text = String(src).trim();
    var route = String(global.__PAGE_ROUTE__ || '');
    var dirs = route.indexOf('/') < 0 ? [] : route.split('/').slice(0, -1);
    var joined;
    if (text === '' || text.slice(0, 2) === '//') return src;
    if (text.charAt(0) === '/') joined = text;
    else {
      if (typeof folder !== 'string' || folder === dirs.join('/')) return src;
      var colon = text.indexOf(':');
      var stop = text.search(/[\/?#]/);
      if (colon >= 0 && (stop < 0 || colon < stop)) return src;
      joined = folder + '/' + text;
    }
    var kept = [];
    var parts = joined.split('/');
    for (var i = 0; i < parts.length; i++) {
      if (parts[i] === '' || parts[i] === '.') continue;
      if (parts[i] === '..') { if (!kept.length) return src; kept.pop(); continue; }
      kept.push(parts[i]);
    }
    if (!kept.length) return src;
    var prefix = '';
    for (var d = 0; d < dirs.length; d++) prefix += '../';
    return prefix + kept.join('/');
  }
  function attrText(v) {
    if (v === undefined || v === null) return '';
    return isObject(v) ? JSON.stringify(v) : String(v);
  }

  // The attributes of the HTML element for one virtual element: [name, value] pairs.
  function htmlAttrs(v) {
    var a = v.attrs;
    var tag = v.tag;
    var out = [];
    var has = function (k) { return own(a, k) && a[k] !== undefined && a[k] !== null; };
    var truthy = function (k) { return has(k) && exportTruthy(typeof a[k] === 'string' ? a[k] : attrText(a[k])); };
    var cls = 'wx-' + tag + (tag === 'slider' ? '-wrap' : '');
    if (has('class') && attrText(a['class']) !== '') cls += ' ' + attrText(a['class']);
    if (tag === 'icon' && has('type')) cls += ' wxicon wxicon-' + attrText(a.type);
    if (tag === 'switch') {
      if (truthy('disabled')) cls += ' wx-switch-disabled';
      if (truthy('checked')) cls += ' wx-switch-on';
    }
    if (tag === 'button') {
      cls += a.type === 'warn' ? ' wx-button-warn' : a.type === 'primary' ? ' wx-button-primary' : ' wx-button-default';
      if (a.size === 'mini') cls += ' wx-button-mini';
      if (truthy('plain')) cls += ' wx-button-plain';
      if (truthy('disabled')) cls += ' wx-button-disabled';
    }
    out.push(['class', cls]);
    if (has('id')) out.push(['id', attrText(a.id)]);
    var style = has('style') ? convertRpx(attrText(a.style)) : '';
    if (tag === 'scroll-view') style = addStyle(style, truthy('scroll-x') ? 'display:flex;flex-direction:row;flex-wrap:nowrap;overflow-x:auto;overflow-y:hidden' : 'overflow-y:auto');
    if (tag === 'image' || tag === 'cover-image') style = addStyle(style, IMAGE_MODE[a.mode] || 'object-fit:fill');
    if (tag === 'icon') {
      if (has('size')) {
        var s = num(attrText(a.size).trim().replace(/px$/, ''), 23);
        style = addStyle(style, 'width:' + s + 'px;height:' + s + 'px');
      }
      if (has('color')) style = addStyle(style, 'color:' + attrText(a.color));
    }
    if (style !== '') out.push(['style', style]);
    if (tag === 'input') {
      var type = a.password === 'true' || a.password === true ? 'password'
        : !has('type') ? 'text' : a.type === 'safe-password' ? 'password'
        : (a.type === 'digit' || a.type === 'number' || a.type === 'idcard') ? 'number' : attrText(a.type);
      out.push(['type', type]);
      if (has('value')) out.push(['value', attrText(a.value)]);
      if (has('placeholder')) out.push(['placeholder', attrText(a.placeholder)]);
    } else if (tag === 'radio' || tag === 'checkbox') {
      out.push(['type', tag]);
      if (has('value')) out.push(['value', attrText(a.value)]);
      if (truthy('checked')) out.push(['checked', '']);
      if (truthy('disabled')) out.push(['disabled', '']);
    } else if (tag === 'video') {
      if (has('src')) out.push(['src', pictureSrc(attrText(a.src), a.__dir)]);
      if (has('poster')) out.push(['poster', pictureSrc(attrText(a.poster), a.__dir)]);
      if (a.controls !== 'false' && a.controls !== false) out.push(['controls', '']);
      if (truthy('autoplay')) out.push(['autoplay', '']);
      if (truthy('loop')) out.push(['loop', '']);
      if (truthy('muted')) out.push(['muted', '']);
      out.push(['playsinline', '']);
    } else if (tag === 'audio') {
      if (has('src')) out.push(['src', attrText(a.src)]);
      if (a.controls !== 'false' && a.controls !== false) out.push(['controls', '']);
    } else if (tag === 'image' || tag === 'cover-image') {
      if (has('src')) out.push(['src', pictureSrc(attrText(a.src), a.__dir)]);
    } else if (tag === 'swiper') {
      out.push(['data-autoplay', truthy('autoplay') ? 'true' : 'false']);
      out.push(['data-interval', has('interval') ? attrText(a.interval) : '5000']);
      out.push(['data-circular', truthy('circular') ? 'true' : 'false']);
      out.push(['data-dots', truthy('indicator-dots') ? 'true' : 'false']);
      if (truthy('vertical')) out.push(['data-vertical', 'true']);
    } else if (tag === 'canvas') {
      if (has('canvas-id')) out.push(['data-canvas-id', attrText(a['canvas-id'])]);
      if (has('type')) out.push(['data-type', attrText(a.type)]);
    } else if (tag === 'navigator') {
      if (has('url')) out.push(['href', '#' + attrText(a.url)]);
    } else if (tag === 'picker') {
      out.push(['data-picker-mode', has('mode') ? attrText(a.mode) : 'selector']);
      if (has('range')) out.push(['data-picker-range', JSON.stringify(a.range)]);
      if (has('value')) out.push(['data-picker-value', JSON.stringify(a.value)]);
      if (has('range-key')) out.push(['data-picker-rangekey', attrText(a['range-key'])]);
      if (has('fields')) out.push(['data-picker-fields', attrText(a.fields)]);
      if (has('start')) out.push(['data-picker-start', attrText(a.start)]);
      if (has('end')) out.push(['data-picker-end', attrText(a.end)]);
      if (truthy('disabled')) out.push(['data-picker-disabled', '1']);
    } else if (tag === 'button' && has('form-type')) {
      out.push(['data-form-type', attrText(a['form-type'])]);
    }
    if (has('hidden') && !/^(|0|false|null|undefined)$/.test(attrText(a.hidden).trim())) out.push(['hidden', '']);
    if (has('__model')) out.push(['data-model', a.__model]);
    if (has('animation') && isObject(a.animation)) out.push(['data-animation', JSON.stringify(a.animation)]);
    // Hover state.
    var hoverClass = tag === 'button' ? 'button-hover' : tag === 'navigator' ? 'navigator-hover' : '';
    var start = tag === 'button' ? '20' : '50';
    var stay = tag === 'button' ? '70' : tag === 'navigator' ? '600' : '400';
    if (has('hover-class')) {
      var hc = attrText(a['hover-class']).trim();
      if (hc === 'none') hoverClass = '';
      else if (hc !== '') hoverClass = hc;
    }
    if (hoverClass && !truthy('disabled')) {
      if (has('hover-start-time') && attrText(a['hover-start-time']).trim() !== '') start = attrText(a['hover-start-time']);
      if (has('hover-stay-time') && attrText(a['hover-stay-time']).trim() !== '') stay = attrText(a['hover-stay-time']);
      out.push(['data-hover-class', hoverClass], ['data-hover-start', start], ['data-hover-stay', stay]);
      if (truthy('hover-stop-propagation')) out.push(['data-hover-stop', '1']);
    }
    var names = Object.keys(a).sort();
    names.forEach(function (k) {
      var ev = k.indexOf('bind') === 0 ? k.slice(4) : k.indexOf('catch') === 0 ? k.slice(5) : null;
      if (ev === null) return;
      if (ev.charAt(0) === ':') ev = ev.slice(1);
      if (ev !== '' && /^[\w-]+$/.test(ev)) out.push(['data-' + ev, attrText(a[k])]);
    });
    names.forEach(function (k) {
      if (k.indexOf('data-') === 0 && k.length > 5 && /^[\w-]+$/.test(k.slice(5))) out.push(['data-ds-' + k.slice(5), attrText(a[k])]);
    });
    return out;
  }

  function iconMarkup(type) {
    var table = global.__WXICON || {};
    return table[type] || table.success || '';
  }
  function colorOf(a, names, fallback) {
    for (var i = 0; i < names.length; i++) if (own(a, names[i]) && a[names[i]] !== undefined) return escapeAttr(attrText(a[names[i]]));
    return fallback;
  }
  var RICH_TAGS = ('a abbr address article aside b bdi bdo big blockquote br caption center cite code col colgroup dd del div dl dt em fieldset font footer h1 h2 h3 h4 h5 h6 header hr i img ins label legend li mark nav ol p pre q rt ruby s section small span strong sub sup table tbody td tfoot th thead tr tt u ul figure figcaption').split(' ');
  var RICH_DROPPED = ('script style iframe frame frameset object embed noscript template title svg math').split(' ');
  function richAttrAllowed(tag, name, value) {
    if (name === 'class' || name === 'style') return true;
    if (tag === 'img') {
      if (name === 'src') return !/^\s*(javascript|vbscript):/i.test(value);
      return name === 'alt' || name === 'width' || name === 'height';
    }
    if (tag === 'td' || tag === 'th') return name === 'colspan' || name === 'rowspan' || name === 'width' || name === 'height';
    if (tag === 'col' || tag === 'colgroup') return name === 'span' || name === 'width';
    if (tag === 'ol') return name === 'start' || name === 'type';
    if (tag === 'table') return name === 'width';
    return false;
  }
  function renderRich(value) {
    if (typeof value === 'string') return escapeText(value);
    if (Array.isArray(value)) return value.map(renderRich).join('');
    if (!isObject(value)) return '';
    if (value.type === 'text') return typeof value.text === 'string' ? escapeText(value.text) : '';
    var name = typeof value.name === 'string' ? value.name.toLowerCase() : 'div';
    var children = value.children !== undefined ? renderRich(value.children) : '';
    if (RICH_DROPPED.indexOf(name) >= 0) return '';
    if (RICH_TAGS.indexOf(name) < 0) return children;
    var attrs = '';
    if (isObject(value.attrs)) {
      Object.keys(value.attrs).sort().forEach(function (k) {
        var v = value.attrs[k];
        if (typeof v === 'string' && richAttrAllowed(name, k.toLowerCase(), v)) attrs += ' ' + k.toLowerCase() + '="' + escapeAttr(v) + '"';
      });
    }
    return '<' + name + attrs + '>' + children + '</' + name + '>';
  }
  // An HTML text is parsed by the browser into an inert document and kept to the same tags.
  function richFromHtml(text) {
    var parsed = new DOMParser().parseFromString('<body>' + text + '</body>', 'text/html');
    function toNodes(el) {
      var list = [];
      el.childNodes.forEach(function (c) {
        if (c.nodeType === 3) list.push({ type: 'text', text: c.nodeValue });
        else if (c.nodeType === 1) {
          var attrs = {};
          Array.prototype.forEach.call(c.attributes, function (at) { attrs[at.name] = at.value; });
          list.push({ name: c.tagName.toLowerCase(), attrs: attrs, children: toNodes(c) });
        }
      });
      return list;
    }
    return renderRich(toNodes(parsed.body));
  }
  function innerHtml(v) {
    var a = v.attrs;
    var tag = v.tag;
    if (tag === 'icon') return iconMarkup(own(a, 'type') ? attrText(a.type) : 'success');
    if (tag === 'switch') return '<span class="wx-switch-knob"></span>';
    if (tag === 'progress') {
      var pct = Math.min(100, Math.max(0, num(attrText(a.percent), 0)));
      var out = '<div class="wx-progress-outer" style="height:' + num(attrText(a['stroke-width']), 6) + 'px;background:' +
        colorOf(a, ['backgroundColor', 'background-color'], '#ebebeb') + '"><div class="wx-progress-inner" style="width:' + pct +
        '%;background:' + colorOf(a, ['activeColor', 'active-color', 'color'], '#09bb07') + '"></div></div>';
      if (exportTruthy(a['show-info'])) out += '<span class="wx-progress-info">' + Math.trunc(pct) + '%</span>';
      return out;
    }
    if (tag === 'slider') {
      var min = num(attrText(a.min), 0);
      var max = num(attrText(a.max), 100);
      var value = num(attrText(a.value), min);
      var span = Math.abs(max - min) < 1.1920929e-7 ? 1 : max - min;
      var p = Math.min(100, Math.max(0, (value - min) / span * 100));
      var active = colorOf(a, ['activeColor', 'active-color'], '#09bb07');
      var bg = colorOf(a, ['backgroundColor', 'background-color'], '#e5e5e5');
      var html = '<input class="wx-slider" type="range" min="' + min + '" max="' + max + '" step="' +
        (own(a, 'step') ? escapeAttr(attrText(a.step)) : '1') + '" value="' + value + '"' + (exportTruthy(a.disabled) ? ' disabled' : '') +
        ' style="background:linear-gradient(to right,' + active + ' 0%,' + active + ' ' + p + '%,' + bg + ' ' + p + '%,' + bg +
        ' 100%);--wx-block:' + colorOf(a, ['block-color'], '#ffffff') + '">';
      if (exportTruthy(a['show-value']) || exportTruthy(a['show-info'])) {
        var r = Math.round(value);
        html += '<span class="wx-slider-value">' + (Math.abs(value - r) < 0.000001 ? r : value) + '</span>';
      }
      return html;
    }
    if (tag === 'rich-text') {
      if (!own(a, 'nodes') || a.nodes === undefined || a.nodes === null) return '';
      if (isObject(a.nodes)) return renderRich(a.nodes);
      var t = String(a.nodes).trim();
      try { return renderRich(JSON.parse(t.replace(/'/g, '"'))); } catch (_) { return richFromHtml(t); }
    }
    return '';
  }
  function swiperDots(v) {
    if (v.tag !== 'swiper' || !exportTruthy(v.attrs['indicator-dots'])) return '';
    var items = v.children.filter(function (c) { return !own(c, 'text'); });
    if (items.length < 2) return '';
    var current = /^\+?\d+$/.test(attrText(v.attrs.current)) ? parseInt(attrText(v.attrs.current).replace('+', ''), 10) : 0;
    var html = '<div class="wx-swiper-dots">';
    items.forEach(function (_, i) {
      var activeDot = i === current;
      var color = v.attrs[activeDot ? 'indicator-active-color' : 'indicator-color'];
      html += '<i class="wx-swiper-dot' + (activeDot ? ' active' : '') + '"' + (color !== undefined ? ' style="background:' + escapeAttr(attrText(color)) + '"' : '') + '></i>';
    });
    return html + '</div>';
  }

  // What a patch did beyond text: made, removed or rewrote elements (the controls and
  // animations are looked at again only then).
  var patchTouched = false;
  function createDom(v) {
    patchTouched = true;
    if (own(v, 'text')) return (v.dom = doc.createTextNode(v.text));
    var el = doc.createElement(HTML_TAG[v.tag] || 'div');
    v.dom = el;
    htmlAttrs(v).forEach(function (p) { el.setAttribute(p[0], p[1]); });
    el.__wxTag = v.tag;
    el.__wxAttrs = v.attrs;
    if (VOID[v.tag]) { syncControl(el, v, null); return el; }
    var inner = innerHtml(v);
    if (inner !== '' || v.tag === 'icon' || v.tag === 'switch' || v.tag === 'progress' || v.tag === 'slider' || v.tag === 'rich-text') {
      el.innerHTML = inner;
    } else {
      if (v.tag === 'textarea' && own(v.attrs, 'value')) el.value = attrText(v.attrs.value);
      v.children.forEach(function (c) { el.appendChild(createDom(c)); });
      var dots = swiperDots(v);
      if (dots) el.insertAdjacentHTML('beforeend', dots);
    }
    return el;
  }

  // A form control's shown value follows the data only when the data-driven value changed and
  // differs from what the control shows, so typing is never disturbed.
  function syncControl(el, v, old) {
    var a = v.attrs;
    if (v.tag === 'input' || v.tag === 'textarea') {
      var next = own(a, 'value') ? attrText(a.value) : '';
      var before = old && own(old.attrs, 'value') ? attrText(old.attrs.value) : null;
      if ((old === null || before !== next) && el.value !== next) el.value = next;
    } else if (v.tag === 'checkbox' || v.tag === 'radio') {
      var checked = exportTruthy(a.checked);
      var was = old ? exportTruthy(old.attrs.checked) : null;
      if ((old === null || was !== checked) && el.checked !== checked) el.checked = checked;
    }
  }

  function sameKind(node, v) {
    if (own(v, 'text')) return node.nodeType === 3;
    return node.nodeType === 1 && node.__wxTag === v.tag;
  }
  // The list's DOM children as the last patch left them (without the swiper's dots and the
  // pull-down indicator).
  function childrenOf(parent) {
    var nodes = [];
    for (var c = parent.firstChild; c; c = c.nextSibling)
      if (!(c.classList && (c.classList.contains('wx-swiper-dots') || c.classList.contains('wx-pull-indicator')))) nodes.push(c);
    return nodes;
  }
  // `edits`, when given, are the only positions where `newList` differs from `was`; when the
  // render changed the old list in place (`newList` is `was`), `replaced` are the old nodes there.
  function patch(parent, oldList, newList, edits, was, replaced) {
    if (edits && oldList && was === oldList && oldList.length === newList.length) {
      if (patchEdits(parent, oldList, newList, edits, replaced)) return;
      if (replaced) {
        oldList = newList.slice();
        for (var k = 0; k < edits.length; k++) oldList[edits[k]] = replaced[k];
      }
    }
    if (!oldList || !patchList(parent, oldList, newList, null)) patchList(parent, oldList, newList, childrenOf(parent));
  }
  // Patches the edited positions of a list that kept its length, or gives up (false) before
  // writing anything when a node there is not where the last patch wrote it, or is one that was
  // written elsewhere.
  function patchEdits(parent, oldList, newList, edits, replaced) {
    var i, v, old;
    for (i = 0; i < edits.length; i++) {
      v = newList[edits[i]];
      old = replaced ? replaced[i] : oldList[edits[i]];
      if (v === old) continue;
      if (!old.dom || old.dom.parentNode !== parent || v.dom) return false;
    }
    for (i = 0; i < edits.length; i++) {
      v = newList[edits[i]];
      old = replaced ? replaced[i] : oldList[edits[i]];
      if (v === old) continue;
      var node = old.dom;
      if (!sameKind(node, v)) { parent.replaceChild(createDom(v), node); continue; }
      v.dom = node;
      if (own(v, 'text')) { if ((own(old, 'text') ? old.text : node.nodeValue) !== v.text) node.nodeValue = v.text; continue; }
      updateElement(node, old, v);
    }
    return true;
  }
  // Each virtual node keeps the DOM node the last patch wrote for it: without `nodes`, those are
  // used, and the patch gives up (false) before touching a node that is not where it was
  // written; it is then run again over the parent's children, which writes nothing twice but
  // what it wrote. A kept virtual node may have moved to another place of the list, so the
  // nodes they keep are set only once the list is done.
  function patchList(parent, oldList, newList, nodes) {
    var count = nodes ? nodes.length : oldList.length;
    var placed = nodes ? null : [];
    var same = nodes ? 0 : Math.min(count, newList.length);
    for (var i = 0; i < newList.length; i++) {
      // A run of kept virtual nodes is passed over by comparing the two lists alone: a render
      // that changed a few rows of a long list reads nothing of the other rows.
      while (i < same && newList[i] === oldList[i]) i++;
      if (i >= newList.length) break;
      var v = newList[i];
      var old = oldList ? oldList[i] : undefined;
      var node = i >= count ? undefined : nodes ? nodes[i] : old.dom;
      // The same virtual node in the same place: its DOM is already what it says.
      if (v === old && node) { if (nodes) v.dom = node; continue; }
      if (!nodes && i < count && (!node || node.parentNode !== parent)) return false;
      if (!node || !sameKind(node, v)) {
        var kept = v.dom;
        var made = createDom(v);
        if (node) parent.replaceChild(made, node);
        else parent.appendChild(made);
        if (placed) { v.dom = kept; placed.push(v, made); }
        continue;
      }
      if (placed) placed.push(v, node);
      else v.dom = node;
      // A text node holds what the last patch wrote into it: the old text says what it is.
      if (own(v, 'text')) { if ((nodes || !own(old, 'text') ? node.nodeValue : old.text) !== v.text) node.nodeValue = v.text; continue; }
      updateElement(node, old, v);
    }
    for (var j = newList.length; j < count; j++) {
      var gone = nodes ? nodes[j] : oldList[j].dom;
      if (!gone || gone.parentNode !== parent) return false;
      patchTouched = true;
      parent.removeChild(gone);
    }
    if (placed) for (var p = 0; p < placed.length; p += 2) placed[p].dom = placed[p + 1];
    return true;
  }
  // Whether two virtual attribute sets are the same texts, numbers and flags. An object value
  // never counts as the same: setData changes objects in place.
  function sameAttrs(a, b) {
    var count = 0;
    for (var k in a) {
      if (!own(a, k)) continue;
      if (!own(b, k) || a[k] !== b[k] || isObject(a[k])) return false;
      count++;
    }
    for (var j in b) if (own(b, j)) count--;
    return count === 0;
  }
  function updateElement(el, old, v) {
    var oldVirtual = old && !own(old, 'text') ? old : null;
    // The element's attributes are what the last patch wrote for the old node: when the node's
    // attributes are unchanged there is nothing to write, and a state the user gave the element
    // since (a toggled switch, a hover class) stays.
    if (!oldVirtual || oldVirtual.tag !== v.tag || (oldVirtual.attrs !== v.attrs && !sameAttrs(oldVirtual.attrs, v.attrs))) {
      patchTouched = true;
      var attrs = htmlAttrs(v);
      var wanted = {};
      attrs.forEach(function (p) {
        wanted[p[0]] = true;
        if (el.getAttribute(p[0]) !== p[1]) el.setAttribute(p[0], p[1]);
      });
      for (var i = el.attributes.length - 1; i >= 0; i--) {
        var name = el.attributes[i].name;
        if (!wanted[name] && name !== 'data-scroll' && name !== 'name') el.removeAttribute(name);
      }
    }
    if (el.__wxAttrs !== v.attrs) el.__wxAttrs = v.attrs;
    if (VOID[v.tag]) { syncControl(el, v, oldVirtual); return; }
    if (v.tag === 'icon' || v.tag === 'switch' || v.tag === 'progress' || v.tag === 'slider' || v.tag === 'rich-text') {
      var inner = innerHtml(v);
      if (el.__wxInner !== inner) {
        if (v.tag === 'slider' && el.querySelector('input') && oldVirtual && JSON.stringify(oldVirtual.attrs) === JSON.stringify(v.attrs)) return;
        patchTouched = true;
        el.innerHTML = inner;
        el.__wxInner = inner;
      }
      return;
    }
    if (v.tag === 'textarea') { syncControl(el, v, oldVirtual); return; }
    if (!oldVirtual || oldVirtual.children !== v.children || (v.edits && v.was === v.children)) {
      patch(el, oldVirtual ? oldVirtual.children : null, v.children, v.edits, v.was, v.replaced);
      // What the edits say holds against the old node only, and only once.
      v.edits = v.was = v.replaced = null;
    }
    // Only a swiper has dots (an element never changes its tag in place).
    if (v.tag !== 'swiper') return;
    var dots = el.querySelector(':scope > .wx-swiper-dots');
    var html = swiperDots(v);
    if (dots) dots.remove();
    if (html) el.insertAdjacentHTML('beforeend', html);
  }

  // ---- Pages ---------------------------------------------------------------------------------

  var renderer = null;
  var lastTree = null;

  // `changed` (the changed paths of a setData) lets the render keep what reads none of them;
  // without it the whole page is made again.
  //
  // `key` names the changed paths: the same paths as the last render's may take its plan.
  function renderPage(changed, key) {
    if (!renderer || !page) return;
    var root = doc.getElementById('app');
    if (!root) return;
    if (lastTree && key !== undefined && renderer.planKey === key && renderer.quick(page.data)) return;
    var tree = renderer.render(page.data, lastTree && changed ? changeTree(changed) : null);
    renderer.planKey = renderer.plan ? key : undefined;
    patchTouched = false;
    patch(root, lastTree, tree, renderer.edits, renderer.was, renderer.replaced);
    lastTree = tree;
    if (!patchTouched) return;
    initControls(root);
    replayAnimations(root);
  }

  // "a.b[2].c" is [a, b, 2, c]: a bracket holding digits reads as a dot before them. A page
  // sets the same few paths again and again: each is split once (the lists are only read).
  var splitPaths = new Map();
  function splitPath(path) {
    var text = String(path);
    var known = splitPaths.get(text);
    if (known !== undefined) return known;
    if (splitPaths.size >= 1024) splitPaths.clear();
    known = splitText(text);
    splitPaths.set(text, known);
    return known;
  }
  function splitText(text) {
    var parts = [];
    var lead = '';
    var start = 0;
    for (var i = 0; i <= text.length; i++) {
      var c = i < text.length ? text.charCodeAt(i) : 46;
      if (c === 91) {
        var j = i + 1;
        while (j < text.length && text.charCodeAt(j) >= 48 && text.charCodeAt(j) <= 57) j++;
        if (j === i + 1 || text.charCodeAt(j) !== 93) continue;
        var before = lead + text.slice(start, i);
        if (before !== '') parts.push(before);
        lead = text.slice(i + 1, j);
        i = j;
        start = j + 1;
      } else if (c === 46) {
        var seg = lead + text.slice(start, i);
        if (seg !== '') parts.push(seg);
        lead = '';
        start = i + 1;
      }
    }
    return parts;
  }
  // Gives the path that changed: up to the first object it had to make, when it made one.
  function setPath(obj, path, value) {
    var parts = splitPath(path);
    var target = obj;
    var made = -1;
    for (var i = 0; i < parts.length - 1; i++) {
      if (!isObject(target[parts[i]])) {
        target[parts[i]] = {};
        if (made < 0) made = i + 1;
      }
      target = target[parts[i]];
    }
    if (parts.length) target[parts[parts.length - 1]] = value;
    return made < 0 ? parts : parts.slice(0, made);
  }
  function setData(patchObject, callback) {
    if (!isObject(patchObject)) return;
    var changed = [];
    for (var k in patchObject) if (own(patchObject, k)) changed.push(setPath(this.data, k, patchObject[k]));
    if (this === page) {
      var key = '';
      for (var c = 0; c < changed.length; c++) key += (c ? '\u0002' : '') + changed[c].join('\u0001');
      renderPage(changed, key);
    }
    if (typeof callback === 'function') {
      try { callback.call(this); } catch (e) { logError('setData callback', e); }
    }
  }

  function queryOf(search) {
    var out = {};
    String(search || '').replace(/^\?/, '').split('&').forEach(function (pair) {
      if (!pair) return;
      var i = pair.indexOf('=');
      var k = i < 0 ? pair : pair.slice(0, i);
      var v = i < 0 ? '' : pair.slice(i + 1);
      try { out[decodeURIComponent(k)] = decodeURIComponent(v.replace(/\+/g, ' ')); } catch (_) { out[k] = v; }
    });
    return out;
  }

  // A route becomes an address relative to the current page's document; never an address with a
  // scheme or a host.
  function addressOf(route) {
    var text = String(route || '');
    var q = text.indexOf('?');
    var query = q < 0 ? '' : text.slice(q);
    var target = q < 0 ? text : text.slice(0, q);
    if (/^[a-zA-Z][\w+.-]*:/.test(target) || /^\/\//.test(target) || target.indexOf('\\') >= 0) return null;
    var current = String(global.__PAGE_ROUTE__ || '');
    var folders = current.indexOf('/') < 0 ? [] : current.split('/').slice(0, -1);
    var parts = target.charAt(0) === '/' ? [] : folders.slice();
    target.split('/').forEach(function (part) {
      if (part === '..') parts.pop();
      else if (part !== '.' && part !== '') parts.push(part);
    });
    if (!parts.length) return null;
    var prefix = '';
    for (var i = 0; i < folders.length; i++) prefix += '../';
    return prefix + parts.join('/') + '.html' + query;
  }

  function apiResult(name, ok, extra, opts) {
    var res = Object.assign({ errMsg: name + (ok ? ':ok' : ':fail' + (extra && extra.reason ? ' ' + extra.reason : '')) }, extra && !extra.reason ? extra : {});
    setTimeout(function () {
      try {
        if (opts && ok && typeof opts.success === 'function') opts.success(res);
        if (opts && !ok && typeof opts.fail === 'function') opts.fail(res);
        if (opts && typeof opts.complete === 'function') opts.complete(res);
      } catch (e) { logError(name, e); }
    }, 0);
    return res;
  }
  function promised(name, run) {
    return function (opts) {
      opts = opts || {};
      if (typeof opts.success === 'function' || typeof opts.fail === 'function' || typeof opts.complete === 'function') {
        run(opts, function (ok, extra) { apiResult(name, ok, extra, opts); });
        return undefined;
      }
      return new Promise(function (resolve, reject) {
        run(opts, function (ok, extra) {
          var res = apiResult(name, ok, extra, null);
          (ok ? resolve : reject)(res);
        });
      });
    };
  }
  function navigate(name, replace) {
    return promised(name, function (opts, done) {
      var address = addressOf(opts.url);
      if (!address) { done(false, { reason: 'url not in the package' }); return; }
      done(true);
      setTimeout(function () {
        if (replace) global.location.replace(address);
        else global.location.href = address;
      }, 0);
    });
  }

  // ---- Events --------------------------------------------------------------------------------

  function datasetOf(el) {
    var set = {};
    if (!el || !el.getAttributeNames) return set;
    var names = el.getAttributeNames();
    for (var i = 0; i < names.length; i++) {
      var name = names[i];
      if (name.lastIndexOf('data-ds-', 0) === 0) set[camel(name.slice(8))] = parseValue(el.getAttribute(name));
    }
    return set;
  }
  function callHandler(el, type, name, detail, target) {
    if (!page || !name) return;
    var fn = page[name];
    if (typeof fn !== 'function') { warnOnce('页面没有处理函数 ' + name); return; }
    var event = {
      type: type, timeStamp: Date.now(), detail: detail || {},
      currentTarget: { id: el.id || '', dataset: datasetOf(el) },
      target: { id: (target || el).id || '', dataset: datasetOf(target || el) }
    };
    try { fn.call(page, event); } catch (e) { logError(name, e); }
  }
  // The nearest element from `node` up that has the attribute (the browser's own walk).
  var attrSelectors = Object.create(null);
  function closestWith(node, attr) {
    var start = node && node.nodeType === 1 ? node : node && node.parentElement;
    if (!start || !start.closest) return null;
    return start.closest(attrSelectors[attr] || (attrSelectors[attr] = '[' + attr + ']'));
  }
  function formValues(form) {
    var values = {};
    form.querySelectorAll('[class]').forEach(function (el) {
      var attrs = el.__wxAttrs || {};
      var name = attrs.name;
      if (name === undefined || name === null || name === '') return;
      var tag = el.__wxTag;
      if (tag === 'checkbox-group') {
        values[name] = Array.prototype.filter.call(el.querySelectorAll('input.wx-checkbox'), function (c) { return c.checked; }).map(function (c) { return c.value; });
      } else if (tag === 'radio-group') {
        var on = el.querySelector('input.wx-radio:checked');
        values[name] = on ? on.value : '';
      } else if (tag === 'switch') {
        values[name] = el.classList.contains('wx-switch-on');
      } else if (tag === 'slider') {
        var r = el.querySelector('input');
        values[name] = r ? Number(r.value) : 0;
      } else if (tag === 'picker') {
        var mode = el.getAttribute('data-picker-mode');
        var v = parseValue(el.getAttribute('data-picker-value'));
        if (mode === 'multiSelector' || mode === 'region') values[name] = Array.isArray(v) ? v : [];
        else if (mode === 'time' || mode === 'date') values[name] = v === null || v === undefined ? '' : String(v);
        else values[name] = isFinite(parseInt(v, 10)) ? parseInt(v, 10) : 0;
      } else if (tag === 'input' || tag === 'textarea') {
        values[name] = el.value;
      }
    });
    return values;
  }
  function resetForm(form) {
    form.querySelectorAll('input, textarea').forEach(function (el) {
      if (el.type === 'checkbox' || el.type === 'radio') el.checked = false;
      else if (el.type === 'range') el.value = el.min || 0;
      else el.value = '';
    });
    form.querySelectorAll('.wx-switch-on').forEach(function (el) { el.classList.remove('wx-switch-on'); });
  }

  // What a click may act on besides a tap handler: when none of it is above the target, only
  // the tap handler is looked for.
  var CLICK_ACTORS = '[data-act], [href], .wx-switch, [data-picker-mode], [data-form-type]';
  function onClick(e) {
    var target = e.target;
    var start = target && target.nodeType === 1 ? target : target && target.parentElement;
    if (start && start.closest && !start.closest(CLICK_ACTORS)) {
      var tapOnly = start.closest('[data-tap]');
      if (tapOnly) callHandler(tapOnly, 'tap', tapOnly.getAttribute('data-tap'), { x: e.clientX, y: e.clientY }, target);
      return;
    }
    var capsuleAct = closestWith(target, 'data-act');
    if (capsuleAct && closestWith(capsuleAct, 'data-wx-capsule')) { capsuleAction(capsuleAct.getAttribute('data-act')); return; }
    var nav = closestWith(target, 'href');
    if (nav && nav.classList && nav.classList.contains('wx-navigator')) {
      e.preventDefault();
      var attrs = nav.__wxAttrs || {};
      var url = attrs.url !== undefined ? attrText(attrs.url) : (nav.getAttribute('href') || '').replace(/^#/, '');
      var open = attrs['open-type'] || 'navigate';
      if (open === 'navigateBack') global.history.back();
      else (open === 'redirect' ? wx.redirectTo : open === 'switchTab' ? wx.switchTab : open === 'reLaunch' ? wx.reLaunch : wx.navigateTo)({ url: url });
    }
    var sw = target.closest ? target.closest('.wx-switch') : null;
    if (sw && !sw.classList.contains('wx-switch-disabled')) {
      var on = !sw.classList.contains('wx-switch-on');
      sw.classList.toggle('wx-switch-on', on);
      callHandler(sw, 'change', sw.getAttribute('data-change'), { value: on }, target);
    }
    var picker = closestWith(target, 'data-picker-mode');
    if (picker && picker.getAttribute('data-picker-disabled') !== '1') openPicker(picker);
    var tap = closestWith(target, 'data-tap');
    if (tap) callHandler(tap, 'tap', tap.getAttribute('data-tap'), { x: e.clientX, y: e.clientY }, target);
    var formButton = closestWith(target, 'data-form-type');
    if (formButton && !formButton.classList.contains('wx-button-disabled')) {
      var form = formButton.closest('.wx-form');
      if (form) {
        var kind = formButton.getAttribute('data-form-type');
        if (kind === 'submit') callHandler(form, 'submit', form.getAttribute('data-submit'), { value: formValues(form), formId: '' }, target);
        else if (kind === 'reset') { resetForm(form); callHandler(form, 'reset', form.getAttribute('data-reset'), {}, target); }
      }
    }
  }
  var composing = false;
  function onInput(e) {
    var el = e.target;
    if (el.classList && el.classList.contains('wx-slider')) {
      var wrap = el.closest('.wx-slider-wrap');
      if (wrap) callHandler(wrap, 'changing', wrap.getAttribute('data-changing'), { value: Number(el.value) }, el);
      return;
    }
    if (el.hasAttribute && el.hasAttribute('data-model') && page) {
      var path = el.getAttribute('data-model');
      if (composing) setPath(page.data, path, el.value);
      else { var p = {}; p[path] = el.value; setData.call(page, p); }
    }
    if (el.hasAttribute && el.hasAttribute('data-input')) callHandler(el, 'input', el.getAttribute('data-input'), { value: el.value, cursor: el.selectionStart || 0 }, el);
  }
  function onChange(e) {
    var el = e.target;
    var group = el.closest ? el.closest('.wx-checkbox-group, .wx-radio-group') : null;
    if (group && (el.classList.contains('wx-checkbox') || el.classList.contains('wx-radio'))) {
      var value = group.classList.contains('wx-checkbox-group')
        ? Array.prototype.filter.call(group.querySelectorAll('input.wx-checkbox'), function (c) { return c.checked; }).map(function (c) { return c.value; })
        : ((group.querySelector('input.wx-radio:checked') || {}).value || '');
      callHandler(group, 'change', group.getAttribute('data-change'), { value: value }, el);
      return;
    }
    if (el.classList && el.classList.contains('wx-slider')) {
      var wrap = el.closest('.wx-slider-wrap');
      if (wrap) callHandler(wrap, 'change', wrap.getAttribute('data-change'), { value: Number(el.value) }, el);
      return;
    }
    if (el.hasAttribute && el.hasAttribute('data-change')) callHandler(el, 'change', el.getAttribute('data-change'), { value: el.value }, el);
  }
  function onKey(e) {
    var el = e.target;
    if (e.key === 'Enter' && el.hasAttribute && el.hasAttribute('data-confirm') && el.tagName !== 'TEXTAREA') {
      callHandler(el, 'confirm', el.getAttribute('data-confirm'), { value: el.value }, el);
    }
  }

  // Hover classes: shown after the start delay while pressed, gone on leaving at once, gone
  // after the stay delay on release.
  var hovered = [];
  var hoverTimer = null;
  function hoverChain(target) {
    var chain = [];
    var node = target;
    while (node && node !== doc) {
      if (node.nodeType === 1) {
        if (node.hasAttribute('disabled') || (node.classList && node.classList.contains('wx-button-disabled'))) break;
        if (node.hasAttribute('data-hover-class')) {
          chain.push(node);
          if (node.getAttribute('data-hover-stop') === '1') break;
        }
      }
      node = node.parentNode;
    }
    return chain;
  }
  function setHover(list, on) {
    list.forEach(function (el) {
      String(el.getAttribute('data-hover-class') || '').split(/\s+/).forEach(function (c) { if (c) el.classList.toggle(c, on); });
    });
  }
  function hoverDown(e) {
    clearTimeout(hoverTimer);
    setHover(hovered, false);
    hovered = hoverChain(e.target);
    if (!hovered.length) return;
    var start = num(hovered[0].getAttribute('data-hover-start'), 50);
    var chain = hovered;
    hoverTimer = setTimeout(function () { if (chain === hovered) { setHover(chain, true); chain.shown = true; } }, start);
  }
  function hoverUp() {
    clearTimeout(hoverTimer);
    var chain = hovered;
    hovered = [];
    if (!chain.length) return;
    if (!chain.shown) return;
    var stay = num(chain[0].getAttribute('data-hover-stay'), 400);
    setTimeout(function () { setHover(chain, false); }, stay);
  }
  function hoverLeave(e) {
    if (hovered.length && hovered[0] === e.target) { clearTimeout(hoverTimer); setHover(hovered, false); hovered = []; }
  }

  // ---- Controls, swipers, animations ---------------------------------------------------------

  function initControls(root) {
    root.querySelectorAll('.wx-radio-group').forEach(function (group, i) {
      group.querySelectorAll('input.wx-radio').forEach(function (r) { r.setAttribute('name', 'wx-radio-' + i); });
    });
    root.querySelectorAll('.wx-swiper').forEach(initSwiper);
  }
  function initSwiper(sw) {
    if (sw.__wxSwiper) return;
    sw.__wxSwiper = true;
    sw.setAttribute('data-scroll', '1');
    var vertical = sw.getAttribute('data-vertical') === 'true';
    var items = function () { return sw.querySelectorAll(':scope > .wx-swiper-item'); };
    var index = 0;
    var update = function () {
      var size = vertical ? sw.clientHeight : sw.clientWidth;
      var pos = vertical ? sw.scrollTop : sw.scrollLeft;
      var next = size ? Math.round(pos / size) : 0;
      if (next === index) return;
      index = next;
      sw.querySelectorAll(':scope > .wx-swiper-dots > .wx-swiper-dot').forEach(function (d, i) { d.classList.toggle('active', i === index); });
      callHandler(sw, 'change', sw.getAttribute('data-change'), { current: index, source: 'touch' }, sw);
    };
    sw.addEventListener('scroll', function () { clearTimeout(sw.__wxScrollTimer); sw.__wxScrollTimer = setTimeout(update, 80); });
    if (sw.getAttribute('data-autoplay') === 'true') {
      var interval = Math.max(300, num(sw.getAttribute('data-interval'), 5000));
      setInterval(function () {
        var count = items().length;
        if (count < 2) return;
        var next = (index + 1) % count;
        var size = vertical ? sw.clientHeight : sw.clientWidth;
        sw.scrollTo(vertical ? { top: next * size, behavior: 'smooth' } : { left: next * size, behavior: 'smooth' });
      }, interval);
    }
  }
  function replayAnimations(root) {
    root.querySelectorAll('[data-animation]').forEach(function (el) {
      var text = el.getAttribute('data-animation');
      if (el.__wxAnimation === text) return;
      el.__wxAnimation = text;
      var data = parseValue(text);
      var steps = data && Array.isArray(data.actions) ? data.actions : [];
      var delay = 0;
      steps.forEach(function (step) {
        var o = step.option || {};
        var t = o.transition || {};
        var style = o.style || {};
        var transforms = (step.animates || []).map(function (a) { return a.type + '(' + (a.args || []).map(function (x) { return typeof x === 'number' && !/rotate|skew|scale/.test(a.type) ? x + 'px' : (typeof x === 'number' && /rotate|skew/.test(a.type) ? x + 'deg' : x); }).join(',') + ')'; }).join(' ');
        setTimeout(function () {
          el.style.transition = 'all ' + (t.duration || 400) + 'ms ' + (t.timingFunction || 'linear') + ' ' + (t.delay || 0) + 'ms';
          if (transforms) el.style.transform = transforms;
          for (var k in style) if (own(style, k)) el.style[k] = style[k];
        }, delay);
        delay += (t.duration || 400) + (t.delay || 0);
      });
    });
  }

  // ---- Interface: toasts, modals, sheets, pickers --------------------------------------------

  var STYLE = '.wxtip-box{position:fixed;left:50%;top:45%;transform:translate(-50%,-50%);min-width:120px;max-width:70%;padding:16px;border-radius:10px;background:rgba(17,17,17,.7);color:#fff;font-size:15px;text-align:center;z-index:6000;}' +
    '.wxtip-icon{font-size:34px;line-height:1;margin-bottom:8px;}' +
    '.wxmodal-mask{position:fixed;inset:0;background:rgba(0,0,0,.6);z-index:6100;display:flex;align-items:center;justify-content:center;}' +
    '.wxmodal-box{width:300px;background:#fff;border-radius:12px;overflow:hidden;text-align:center;}' +
    '.wxmodal-title{padding:28px 24px 8px;font-size:17px;font-weight:700;}' +
    '.wxmodal-content{padding:8px 24px 24px;font-size:15px;color:rgba(0,0,0,.6);white-space:pre-wrap;word-break:break-all;}' +
    '.wxmodal-input{width:calc(100% - 48px);margin:0 24px 16px;padding:8px;border:1px solid #ddd;border-radius:4px;font:inherit;}' +
    '.wxmodal-btns{display:flex;border-top:1px solid #eee;}' +
    '.wxmodal-btns button{flex:1;height:56px;border:0;background:none;font-size:17px;font-weight:700;cursor:pointer;}' +
    '.wxmodal-btns button+button{border-left:1px solid #eee;}' +
    '.wxmodal-sheet{position:fixed;left:50%;bottom:0;width:375px;max-width:100%;transform:translateX(-50%);background:#f7f7f7;border-radius:12px 12px 0 0;overflow:hidden;z-index:6101;}' +
    '.wxmodal-sheet button{display:block;width:100%;height:56px;border:0;border-bottom:1px solid #eee;background:#fff;font-size:17px;cursor:pointer;}' +
    '.wxmodal-sheet .wxmodal-cancel{margin-top:8px;border:0;}';
  function ensureStyle() {
    if (doc.getElementById('wx-runtime-style')) return;
    var s = doc.createElement('style');
    s.id = 'wx-runtime-style';
    s.textContent = STYLE;
    (doc.head || doc.documentElement).appendChild(s);
  }
  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  var tip = null;
  var tipTimer = null;
  function showTip(opts, loading) {
    ensureStyle();
    hideTip();
    tip = el('div', 'wxtip-box');
    var icon = loading ? '…' : opts.icon === 'none' ? '' : opts.icon === 'error' ? '✕' : opts.icon === 'loading' ? '…' : '✓';
    if (icon) tip.appendChild(el('div', 'wxtip-icon', icon));
    tip.appendChild(el('div', 'wxtip-text', opts.title === undefined ? '' : String(opts.title)));
    doc.body.appendChild(tip);
    if (!loading) {
      var duration = typeof opts.duration === 'number' && opts.duration >= 0 ? opts.duration : 1500;
      tipTimer = setTimeout(hideTip, duration);
    }
  }
  function hideTip() {
    clearTimeout(tipTimer);
    if (tip && tip.parentNode) tip.parentNode.removeChild(tip);
    tip = null;
  }
  function showModalBox(opts, done) {
    ensureStyle();
    var mask = el('div', 'wxmodal-mask');
    var box = el('div', 'wxmodal-box');
    if (opts.title) box.appendChild(el('div', 'wxmodal-title', String(opts.title)));
    if (opts.content) box.appendChild(el('div', 'wxmodal-content', String(opts.content)));
    var input = null;
    if (opts.editable) {
      input = el('input', 'wxmodal-input');
      input.placeholder = opts.placeholderText || '';
      if (opts.content) input.value = String(opts.content);
      box.appendChild(input);
    }
    var btns = el('div', 'wxmodal-btns');
    var close = function (confirm) {
      if (mask.parentNode) mask.parentNode.removeChild(mask);
      var res = { confirm: confirm, cancel: !confirm };
      if (input) res.content = input.value;
      done(res);
    };
    if (opts.showCancel !== false) {
      var cancel = el('button', '', opts.cancelText || '取消');
      cancel.style.color = opts.cancelColor || '#000';
      cancel.onclick = function () { close(false); };
      btns.appendChild(cancel);
    }
    var ok = el('button', '', opts.confirmText || '确定');
    ok.style.color = opts.confirmColor || '#576b95';
    ok.onclick = function () { close(true); };
    btns.appendChild(ok);
    box.appendChild(btns);
    mask.appendChild(box);
    doc.body.appendChild(mask);
  }
  function showSheet(items, colour, done) {
    ensureStyle();
    var mask = el('div', 'wxmodal-mask');
    var sheet = el('div', 'wxmodal-sheet');
    var close = function (index) {
      if (mask.parentNode) mask.parentNode.removeChild(mask);
      done(index);
    };
    items.forEach(function (text, i) {
      var b = el('button', '', String(text));
      b.style.color = colour || '#000';
      b.onclick = function (e) { e.stopPropagation(); close(i); };
      sheet.appendChild(b);
    });
    var cancel = el('button', 'wxmodal-cancel', '取消');
    cancel.onclick = function (e) { e.stopPropagation(); close(-1); };
    sheet.appendChild(cancel);
    mask.onclick = function () { close(-1); };
    mask.appendChild(sheet);
    doc.body.appendChild(mask);
  }

  function pad(n) { return n < 10 ? '0' + n : String(n); }
  function pickerColumns(picker) {
    var mode = picker.getAttribute('data-picker-mode') || 'selector';
    var range = parseValue(picker.getAttribute('data-picker-range')) || [];
    var key = picker.getAttribute('data-picker-rangekey');
    var value = parseValue(picker.getAttribute('data-picker-value'));
    var label = function (item) { return key && isObject(item) ? item[key] : item; };
    if (mode === 'multiSelector') {
      return (Array.isArray(range) ? range : []).map(function (col, i) {
        return { items: (Array.isArray(col) ? col : []).map(label), index: Array.isArray(value) ? (value[i] | 0) : 0 };
      });
    }
    if (mode === 'time') {
      var t = String(value || '00:00').split(':');
      var hours = [], minutes = [];
      for (var h = 0; h < 24; h++) hours.push(pad(h));
      for (var m = 0; m < 60; m++) minutes.push(pad(m));
      return [{ items: hours, index: (t[0] | 0) }, { items: minutes, index: (t[1] | 0) }];
    }
    if (mode === 'date') {
      var d = String(value || new Date().toISOString().slice(0, 10)).split('-');
      var start = parseInt(String(picker.getAttribute('data-picker-start') || '1900').slice(0, 4), 10) || 1900;
      var end = parseInt(String(picker.getAttribute('data-picker-end') || '2100').slice(0, 4), 10) || 2100;
      var years = [], months = [], days = [];
      for (var y = start; y <= end; y++) years.push(String(y));
      for (var mo = 1; mo <= 12; mo++) months.push(pad(mo));
      for (var da = 1; da <= 31; da++) days.push(pad(da));
      var cols = [{ items: years, index: Math.max(0, (d[0] | 0) - start) }];
      var fields = picker.getAttribute('data-picker-fields') || 'day';
      if (fields !== 'year') cols.push({ items: months, index: Math.max(0, (d[1] | 0) - 1) });
      if (fields === 'day') cols.push({ items: days, index: Math.max(0, (d[2] | 0) - 1) });
      return cols;
    }
    if (mode === 'region') return [{ items: Array.isArray(value) ? value : ['全部'], index: 0 }];
    return [{ items: (Array.isArray(range) ? range : []).map(label), index: parseInt(value, 10) || 0 }];
  }
  function openPicker(picker) {
    var mode = picker.getAttribute('data-picker-mode') || 'selector';
    var cols = pickerColumns(picker);
    var mask = el('div', 'wxpk-mask');
    var sheet = el('div', 'wxpk-sheet');
    var bar = el('div', 'wxpk-bar');
    var cancel = el('button', 'wxpk-cancel', '取消');
    var ok = el('button', 'wxpk-ok', '确定');
    bar.appendChild(cancel);
    bar.appendChild(ok);
    var area = el('div', 'wxpk-cols');
    var chosen = cols.map(function (c) { return Math.min(Math.max(0, c.index), Math.max(0, c.items.length - 1)); });
    cols.forEach(function (c, ci) {
      var col = el('div', 'wxpk-col');
      c.items.forEach(function (text, i) {
        var item = el('div', 'wxpk-item' + (i === chosen[ci] ? ' sel' : ''), text === undefined ? '' : String(text));
        item.onclick = function () {
          chosen[ci] = i;
          col.querySelectorAll('.wxpk-item').forEach(function (x, j) { x.classList.toggle('sel', j === i); });
          item.scrollIntoView({ block: 'center', behavior: 'smooth' });
          if (mode === 'multiSelector') callHandler(picker, 'columnchange', picker.getAttribute('data-columnchange'), { column: ci, value: i }, picker);
        };
        col.appendChild(item);
      });
      area.appendChild(col);
      setTimeout(function () { var s = col.children[chosen[ci]]; if (s) s.scrollIntoView({ block: 'center' }); }, 0);
    });
    area.appendChild(el('div', 'wxpk-band'));
    sheet.appendChild(bar);
    sheet.appendChild(area);
    var close = function () { if (mask.parentNode) mask.parentNode.removeChild(mask); if (sheet.parentNode) sheet.parentNode.removeChild(sheet); };
    cancel.onclick = function () { close(); callHandler(picker, 'cancel', picker.getAttribute('data-cancel'), {}, picker); };
    mask.onclick = cancel.onclick;
    ok.onclick = function () {
      close();
      var value;
      if (mode === 'multiSelector') value = chosen.slice();
      else if (mode === 'time') value = cols[0].items[chosen[0]] + ':' + cols[1].items[chosen[1]];
      else if (mode === 'date') value = chosen.map(function (i, ci) { return cols[ci].items[i]; }).join('-');
      else if (mode === 'region') value = cols[0].items.slice();
      else value = chosen[0];
      picker.setAttribute('data-picker-value', JSON.stringify(value));
      callHandler(picker, 'change', picker.getAttribute('data-change'), { value: value }, picker);
    };
    doc.body.appendChild(mask);
    doc.body.appendChild(sheet);
  }

  function capsuleAction(action) {
    var about = global.__APP_ABOUT__ || {};
    var event;
    try { event = new CustomEvent('wx-menu-button', { cancelable: true, detail: { action: action, about: about } }); } catch (_) { event = null; }
    if (event && !global.dispatchEvent(event)) return;
    if (action === 'close') { global.history.back(); return; }
    var lines = [];
    if (about.description) lines.push(about.description);
    lines.push('AppID：' + (about.appId || '未设置'));
    lines.push('入口：' + (about.entryPage || '') + '（共 ' + (about.pageCount || 0) + ' 页）');
    lines.push('引擎：' + (about.engine || ''));
    showModalBox({ title: about.name ? '关于' + about.name : '关于小程序', content: lines.join('\n'), showCancel: false }, function () {});
  }

  // ---- Pull-down refresh ---------------------------------------------------------------------

  var refreshing = false;
  function startPullDown() {
    if (!global.__PAGE_PULL_DOWN__) return;
    var app = doc.getElementById('app');
    if (!app) return;
    var indicator = el('div', 'wx-pull-indicator');
    indicator.innerHTML = '<i></i><i></i><i></i>';
    app.insertBefore(indicator, app.firstChild);
    var H = function () { return global.innerHeight || 667; };
    var offset = 0;
    var place = function (y) {
      offset = y;
      app.style.transform = y ? 'translateY(' + y + 'px)' : '';
      indicator.style.height = y + 'px';
      indicator.style.top = -y + 'px';
    };
    var release = function () {
      if (offset >= 64 && !refreshing) {
        refreshing = true;
        place(64);
        if (page && typeof page.onPullDownRefresh === 'function') {
          try { page.onPullDownRefresh(); } catch (e) { logError('onPullDownRefresh', e); }
        }
      } else if (!refreshing) {
        app.style.transition = 'transform .3s';
        place(0);
        setTimeout(function () { app.style.transition = ''; }, 300);
      }
    };
    global.__wxEndRefresh = function () {
      refreshing = false;
      app.style.transition = 'transform .3s';
      place(0);
      setTimeout(function () { app.style.transition = ''; }, 300);
    };
    global.__wxStartRefresh = function () { offset = 64; release(); };
    var startY = null;
    doc.addEventListener('pointerdown', function (e) { if ((global.scrollY || 0) <= 0 && !refreshing) startY = e.clientY; });
    doc.addEventListener('pointermove', function (e) {
      if (startY === null || refreshing) return;
      var d = e.clientY - startY;
      if (d <= 0) { place(0); return; }
      place((1 - 1 / (d * 0.55 / H() + 1)) * H());
    });
    doc.addEventListener('pointerup', function () { if (startY !== null) { startY = null; release(); } });
    var wheelTimer = null;
    global.addEventListener('wheel', function (e) {
      if ((global.scrollY || 0) > 0 || refreshing) return;
      if (e.deltaY >= 0 && offset === 0) return;
      place(Math.min(96, Math.max(0, offset - 0.5 * e.deltaY)));
      clearTimeout(wheelTimer);
      wheelTimer = setTimeout(release, 120);
    }, { passive: true });
  }

  // ---- Tab bar -------------------------------------------------------------------------------

  function tabItems() { return doc.querySelectorAll('.wx-tabbar .wx-tabbar-item'); }
  function tabOp(name, run) {
    return promised(name, function (opts, done) {
      var bar = doc.querySelector('.wx-tabbar');
      if (!bar) { done(false, { reason: 'not TabBar page' }); return; }
      run(opts, bar);
      done(true);
    });
  }
  function tabItem(index) { return tabItems()[index | 0] || null; }

  // ---- wx ------------------------------------------------------------------------------------

  var storagePrefix = 'wx:' + String((global.__APP_ABOUT__ || {}).appId || (global.__APP_ABOUT__ || {}).name || 'app') + ':';
  function storageGet(key) {
    try {
      var text = global.localStorage.getItem(storagePrefix + key);
      return text === null ? '' : JSON.parse(text);
    } catch (_) { return ''; }
  }
  function storageSet(key, value) {
    try { global.localStorage.setItem(storagePrefix + key, JSON.stringify(value)); } catch (_) {}
  }
  function noop() {}
  function okApi(name, extra) { return promised(name, function (opts, done) { done(true, typeof extra === 'function' ? extra(opts) : extra); }); }
  function failApi(name, reason) { return promised(name, function (opts, done) { done(false, { reason: reason }); }); }
  var clipboard = '';

  function selectorQuery() {
    var tasks = [];
    var q = {
      in: function () { return q; },
      select: function (sel) { return nodeRef(sel, false); },
      selectAll: function (sel) { return nodeRef(sel, true); },
      selectViewport: function () { return nodeRef(null, false); },
      exec: function (cb) {
        setTimeout(function () {
          var res = tasks.map(function (t) { return t(); });
          if (typeof cb === 'function') cb(res);
        }, 0);
      }
    };
    function info(node) {
      if (!node) return { id: '', dataset: {}, left: 0, top: 0, right: global.innerWidth, bottom: global.innerHeight, width: global.innerWidth, height: global.innerHeight, scrollLeft: global.scrollX, scrollTop: global.scrollY };
      var r = node.getBoundingClientRect();
      return { id: node.id || '', dataset: datasetOf(node), left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height, scrollLeft: node.scrollLeft, scrollTop: node.scrollTop, scrollWidth: node.scrollWidth, scrollHeight: node.scrollHeight };
    }
    function nodeRef(sel, all) {
      var find = function () {
        if (sel === null) return null;
        try { return all ? Array.prototype.slice.call(doc.querySelectorAll(sel)) : doc.querySelector(sel); } catch (_) { return all ? [] : null; }
      };
      var ref = {
        boundingClientRect: function (cb) { tasks.push(function () { var n = find(); var r = all ? n.map(info) : (n || sel === null ? info(n) : null); if (typeof cb === 'function') cb(r); return r; }); return q; },
        scrollOffset: function (cb) { return ref.boundingClientRect(cb); },
        fields: function (f, cb) { return ref.boundingClientRect(cb); },
        node: function (cb) { tasks.push(function () { var n = find(); var r = n ? { node: n } : null; if (typeof cb === 'function') cb(r); return r; }); return q; }
      };
      return ref;
    }
    return q;
  }
  function intersectionObserver(opts) {
    var observer = null;
    var margins = {};
    var api = {
      relativeTo: function (sel, m) { margins = m || {}; return api; },
      relativeToViewport: function (m) { margins = m || {}; return api; },
      observe: function (sel, cb) {
        if (typeof IntersectionObserver === 'undefined') return;
        var rootMargin = [margins.top || 0, margins.right || 0, margins.bottom || 0, margins.left || 0].map(function (v) { return v + 'px'; }).join(' ');
        observer = new IntersectionObserver(function (entries) {
          entries.forEach(function (e) {
            cb({ id: e.target.id || '', dataset: datasetOf(e.target), intersectionRatio: e.intersectionRatio, intersectionRect: e.intersectionRect, boundingClientRect: e.boundingClientRect, relativeRect: e.rootBounds, time: Date.now() });
          });
        }, { rootMargin: rootMargin, threshold: (opts && opts.thresholds) || [0] });
        var list = (opts && opts.observeAll) ? doc.querySelectorAll(sel) : [doc.querySelector(sel)];
        Array.prototype.forEach.call(list, function (n) { if (n) observer.observe(n); });
      },
      disconnect: function () { if (observer) observer.disconnect(); }
    };
    return api;
  }
  function animation(defaults) {
    defaults = defaults || {};
    var current = [];
    var style = {};
    var actions = [];
    var a = {};
    ['matrix', 'matrix3d', 'rotate', 'rotate3d', 'rotateX', 'rotateY', 'rotateZ', 'scale', 'scale3d', 'scaleX', 'scaleY', 'scaleZ', 'skew', 'skewX', 'skewY', 'translate', 'translate3d', 'translateX', 'translateY', 'translateZ'].forEach(function (t) {
      a[t] = function () { current.push({ type: t, args: Array.prototype.slice.call(arguments) }); return a; };
    });
    ['opacity', 'backgroundColor', 'width', 'height', 'left', 'right', 'top', 'bottom'].forEach(function (p) {
      a[p] = function (v) { style[p] = typeof v === 'number' && p !== 'opacity' ? v + 'px' : v; return a; };
    });
    a.step = function (o) {
      o = o || {};
      actions.push({ animates: current, option: { transition: { duration: o.duration !== undefined ? o.duration : (defaults.duration !== undefined ? defaults.duration : 400), timingFunction: o.timingFunction || defaults.timingFunction || 'linear', delay: o.delay !== undefined ? o.delay : (defaults.delay || 0) }, transformOrigin: o.transformOrigin || defaults.transformOrigin || '50% 50% 0', style: style } });
      current = [];
      style = {};
      return a;
    };
    a.export = function () { var out = { actions: actions }; actions = []; return out; };
    return a;
  }
  function canvasContext(id) {
    var canvas = doc.querySelector('canvas[data-canvas-id="' + String(id).replace(/["\\]/g, '') + '"]');
    var ctx = canvas ? canvas.getContext('2d') : null;
    var queue = [];
    var api = { draw: function (reserve, cb) { if (!ctx) return; if (!reserve) ctx.clearRect(0, 0, canvas.width, canvas.height); queue.forEach(function (f) { f(); }); queue = []; if (typeof cb === 'function') setTimeout(cb, 0); } };
    ['fillRect', 'strokeRect', 'clearRect', 'beginPath', 'closePath', 'moveTo', 'lineTo', 'arc', 'arcTo', 'rect', 'quadraticCurveTo', 'bezierCurveTo', 'fill', 'stroke', 'fillText', 'strokeText', 'save', 'restore', 'translate', 'rotate', 'scale', 'clip', 'drawImage', 'setTransform', 'transform', 'setLineDash'].forEach(function (m) {
      api[m] = function () { var args = arguments; queue.push(function () { if (m === 'drawImage' && typeof args[0] === 'string') { var img = new Image(); img.src = args[0]; var rest = Array.prototype.slice.call(args, 1); img.onload = function () { ctx.drawImage.apply(ctx, [img].concat(rest)); }; return; } ctx[m].apply(ctx, args); }); };
    });
    var setters = { setFillStyle: 'fillStyle', setStrokeStyle: 'strokeStyle', setLineWidth: 'lineWidth', setLineCap: 'lineCap', setLineJoin: 'lineJoin', setGlobalAlpha: 'globalAlpha', setTextAlign: 'textAlign', setTextBaseline: 'textBaseline', setMiterLimit: 'miterLimit' };
    Object.keys(setters).forEach(function (m) { api[m] = function (v) { queue.push(function () { ctx[setters[m]] = v; }); }; });
    api.setFontSize = function (s) { queue.push(function () { ctx.font = s + 'px sans-serif'; }); };
    api.measureText = function (t) { return ctx ? ctx.measureText(t) : { width: 0 }; };
    return api;
  }
  function mediaContext(selector) {
    var find = function () { return doc.querySelector(selector); };
    var call = function (m) { return function () { var n = find(); if (n && typeof n[m] === 'function') { try { var r = n[m](); if (r && r.catch) r.catch(noop); } catch (_) {} } }; };
    return {
      play: call('play'), pause: call('pause'),
      stop: function () { var n = find(); if (n) { n.pause(); n.currentTime = 0; } },
      seek: function (t) { var n = find(); if (n) n.currentTime = t; },
      requestFullScreen: call('requestFullscreen'), exitFullScreen: function () { if (doc.exitFullscreen) doc.exitFullscreen().catch(noop); },
      playbackRate: function (r) { var n = find(); if (n) n.playbackRate = r; }
    };
  }
  function innerAudio() {
    var audio = new Audio();
    var handlers = {};
    var api = {};
    ['src', 'autoplay', 'loop', 'volume', 'startTime', 'playbackRate'].forEach(function (k) {
      Object.defineProperty(api, k, {
        get: function () { return k === 'startTime' ? 0 : audio[k]; },
        set: function (v) { if (k !== 'startTime') audio[k] = v; else audio.currentTime = v; }
      });
    });
    ['duration', 'currentTime', 'paused', 'buffered'].forEach(function (k) { Object.defineProperty(api, k, { get: function () { return k === 'buffered' ? 0 : audio[k]; } }); });
    api.play = function () { var r = audio.play(); if (r && r.catch) r.catch(function (e) { (handlers.error || []).forEach(function (f) { f({ errMsg: String(e) }); }); }); };
    api.pause = function () { audio.pause(); };
    api.stop = function () { audio.pause(); audio.currentTime = 0; (handlers.stop || []).forEach(function (f) { f(); }); };
    api.seek = function (t) { audio.currentTime = t; };
    api.destroy = function () { audio.pause(); audio.src = ''; };
    var map = { Play: 'play', Pause: 'pause', Ended: 'ended', TimeUpdate: 'timeupdate', Error: 'error', CanPlay: 'canplay', Waiting: 'waiting', Seeking: 'seeking', Seeked: 'seeked', Stop: 'stop' };
    Object.keys(map).forEach(function (name) {
      var type = map[name];
      api['on' + name] = function (f) {
        (handlers[type] = handlers[type] || []).push(f);
        if (type !== 'stop') audio.addEventListener(type, function () { f({}); });
      };
      api['off' + name] = function () { handlers[type] = []; };
    });
    return api;
  }
  function manager(methods) {
    var m = {};
    methods.forEach(function (name) { m[name] = noop; });
    return m;
  }

  var wx = {
    navigateTo: navigate('navigateTo', false),
    redirectTo: navigate('redirectTo', true),
    switchTab: navigate('switchTab', true),
    reLaunch: navigate('reLaunch', true),
    navigateBack: promised('navigateBack', function (opts, done) { done(true); setTimeout(function () { var n = Math.max(1, opts.delta | 0); global.history.go(-n); }, 0); }),
    showToast: promised('showToast', function (opts, done) { showTip(opts, opts.icon === 'loading'); done(true); }),
    showLoading: promised('showLoading', function (opts, done) { showTip(opts, true); done(true); }),
    hideToast: promised('hideToast', function (opts, done) { hideTip(); done(true); }),
    hideLoading: promised('hideLoading', function (opts, done) { hideTip(); done(true); }),
    showModal: promised('showModal', function (opts, done) { showModalBox(opts, function (res) { done(true, res); }); }),
    showActionSheet: promised('showActionSheet', function (opts, done) {
      showSheet(opts.itemList || [], opts.itemColor, function (index) {
        if (index < 0) done(false, { reason: 'cancel' });
        else done(true, { tapIndex: index });
      });
    }),
    previewImage: promised('previewImage', function (opts, done) { var src = opts.current || (opts.urls || [])[0]; if (src) global.open(src, '_blank', 'noopener'); done(true); }),
    createAnimation: animation,
    startPullDownRefresh: promised('startPullDownRefresh', function (opts, done) { if (global.__wxStartRefresh) global.__wxStartRefresh(); done(true); }),
    stopPullDownRefresh: promised('stopPullDownRefresh', function (opts, done) { if (global.__wxEndRefresh) global.__wxEndRefresh(); done(true); }),
    hideKeyboard: promised('hideKeyboard', function (opts, done) { if (doc.activeElement && doc.activeElement.blur) doc.activeElement.blur(); done(true); }),
    setBackgroundColor: promised('setBackgroundColor', function (opts, done) { if (opts.backgroundColor) doc.body.style.background = opts.backgroundColor; done(true); }),
    setBackgroundTextStyle: okApi('setBackgroundTextStyle'),
    loadFontFace: promised('loadFontFace', function (opts, done) {
      if (typeof FontFace === 'undefined') { done(false, { reason: 'FontFace unsupported' }); return; }
      var source = String(opts.source || '').replace(/^url\(\s*['"]?|['"]?\s*\)$/g, '');
      new FontFace(opts.family, 'url("' + source.replace(/"/g, '%22') + '")', opts.desc || {}).load().then(function (f) { doc.fonts.add(f); done(true, { status: 'loaded' }); }, function (e) { done(false, { reason: String(e && e.message || e) }); });
    }),
    getMenuButtonBoundingClientRect: function () { var left = Math.round((global.innerWidth - 375) / 2) + 281; return { width: 87, height: 32, top: 24, bottom: 56, left: left, right: left + 87 }; },
    showTabBar: tabOp('showTabBar', function (o, bar) { bar.style.display = ''; }),
    hideTabBar: tabOp('hideTabBar', function (o, bar) { bar.style.display = 'none'; }),
    setTabBarBadge: tabOp('setTabBarBadge', function (o) { var item = tabItem(o.index); if (!item) return; var b = item.querySelector('.wx-tabbar-badge') || item.appendChild(el('span', 'wx-tabbar-badge')); b.textContent = String(o.text === undefined ? '' : o.text); }),
    removeTabBarBadge: tabOp('removeTabBarBadge', function (o) { var item = tabItem(o.index); var b = item && item.querySelector('.wx-tabbar-badge'); if (b) b.remove(); }),
    showTabBarRedDot: tabOp('showTabBarRedDot', function (o) { var item = tabItem(o.index); if (item && !item.querySelector('.wx-tabbar-dot')) item.appendChild(el('span', 'wx-tabbar-dot')); }),
    hideTabBarRedDot: tabOp('hideTabBarRedDot', function (o) { var item = tabItem(o.index); var d = item && item.querySelector('.wx-tabbar-dot'); if (d) d.remove(); }),
    setTabBarItem: tabOp('setTabBarItem', function (o) { var item = tabItem(o.index); var t = item && item.querySelector('.wx-tabbar-text'); if (t && o.text !== undefined) t.textContent = String(o.text); }),
    setTabBarStyle: tabOp('setTabBarStyle', function (o, bar) {
      if (o.backgroundColor) bar.style.background = o.backgroundColor;
      var route = String(global.__PAGE_ROUTE__ || '');
      tabItems().forEach(function (item) {
        var selected = (item.getAttribute('href') || '').replace(/^(\.\.\/)+/, '') === route + '.html';
        var colour = selected ? o.selectedColor : o.color;
        if (colour) item.style.color = colour;
      });
    }),
    setStorageSync: function (key, value) { storageSet(key, value); },
    getStorageSync: function (key) { return storageGet(key); },
    removeStorageSync: function (key) { try { global.localStorage.removeItem(storagePrefix + key); } catch (_) {} },
    clearStorageSync: function () { try { Object.keys(global.localStorage).forEach(function (k) { if (k.indexOf(storagePrefix) === 0) global.localStorage.removeItem(k); }); } catch (_) {} },
    setStorage: promised('setStorage', function (opts, done) { storageSet(opts.key, opts.data); done(true); }),
    getStorage: promised('getStorage', function (opts, done) {
      var text = null;
      try { text = global.localStorage.getItem(storagePrefix + opts.key); } catch (_) {}
      if (text === null) done(false, { reason: 'data not found' });
      else done(true, { data: storageGet(opts.key) });
    }),
    request: promised('request', function (opts, done) {
      var headers = Object.assign({}, opts.header || {});
      var typeName = Object.keys(headers).filter(function (k) { return k.toLowerCase() === 'content-type'; })[0];
      var init = { method: String(opts.method || 'GET').toUpperCase(), headers: headers };
      if (opts.data !== undefined && init.method !== 'GET' && init.method !== 'HEAD') {
        // The mini-program default: a body is JSON unless the header asks for a form. (A
        // request without a body keeps a browser's simple form, which needs no preflight.)
        if (typeName === undefined) headers[typeName = 'content-type'] = 'application/json';
        var form = /application\/x-www-form-urlencoded/i.test(String(headers[typeName]));
        init.body = typeof opts.data === 'string' || opts.data instanceof ArrayBuffer ? opts.data
          : form && isObject(opts.data) ? Object.keys(opts.data).map(function (k) { return encodeURIComponent(k) + '=' + encodeURIComponent(attrText(opts.data[k])); }).join('&')
          : JSON.stringify(opts.data);
      }
      var url = String(opts.url || '');
      if (opts.data !== undefined && init.method === 'GET' && isObject(opts.data)) {
        var qs = Object.keys(opts.data).map(function (k) { return encodeURIComponent(k) + '=' + encodeURIComponent(attrText(opts.data[k])); }).join('&');
        if (qs) url += (url.indexOf('?') < 0 ? '?' : '&') + qs;
      }
      fetch(url, init).then(function (r) {
        var header = {};
        r.headers.forEach(function (v, k) { header[k] = v; });
        return r.text().then(function (text) {
          var data = text;
          if (opts.dataType !== '其他' && opts.responseType !== 'text') { try { data = JSON.parse(text); } catch (_) { data = text; } }
          done(true, { data: data, statusCode: r.status, header: header });
        });
      }, function (e) { done(false, { reason: String(e && e.message || e) }); });
    }),
    downloadFile: promised('downloadFile', function (opts, done) {
      fetch(String(opts.url || '')).then(function (r) { return r.blob().then(function (b) { done(true, { tempFilePath: URL.createObjectURL(b), statusCode: r.status }); }); }, function (e) { done(false, { reason: String(e && e.message || e) }); });
    }),
    uploadFile: failApi('uploadFile', '导出的页面不能读取本地文件'),
    connectSocket: function (opts) {
      opts = opts || {};
      var ws;
      try { ws = new WebSocket(opts.url, opts.protocols); } catch (e) { apiResult('connectSocket', false, { reason: String(e.message || e) }, opts); return null; }
      apiResult('connectSocket', true, {}, opts);
      wx.__socket = ws;
      var task = {
        send: function (o) { try { ws.send(o.data); apiResult('sendSocketMessage', true, {}, o); } catch (e) { apiResult('sendSocketMessage', false, { reason: String(e.message || e) }, o); } },
        close: function (o) { ws.close((o && o.code) || 1000, o && o.reason); apiResult('closeSocket', true, {}, o); },
        onOpen: function (f) { ws.addEventListener('open', function () { f({}); }); },
        onMessage: function (f) { ws.addEventListener('message', function (e) { f({ data: e.data }); }); },
        onClose: function (f) { ws.addEventListener('close', function (e) { f({ code: e.code, reason: e.reason }); }); },
        onError: function (f) { ws.addEventListener('error', function () { f({ errMsg: 'WebSocket error' }); }); }
      };
      return task;
    },
    sendSocketMessage: function (o) { if (wx.__socket) { wx.__socket.send(o.data); apiResult('sendSocketMessage', true, {}, o); } else apiResult('sendSocketMessage', false, { reason: 'WebSocket is not connected' }, o); },
    closeSocket: function (o) { if (wx.__socket) wx.__socket.close(); apiResult('closeSocket', true, {}, o); },
    createCanvasContext: canvasContext,
    createVideoContext: function (id) { return mediaContext('#' + CSS.escape(String(id))); },
    createAudioContext: function (id) { return mediaContext('#' + CSS.escape(String(id))); },
    createInnerAudioContext: innerAudio,
    getBackgroundAudioManager: function () { return innerAudio(); },
    setInnerAudioOption: okApi('setInnerAudioOption'),
    getRecorderManager: function () { return manager(['start', 'pause', 'resume', 'stop', 'onStart', 'onPause', 'onResume', 'onStop', 'onError', 'onFrameRecorded']); },
    getImageInfo: promised('getImageInfo', function (opts, done) {
      var img = new Image();
      img.onload = function () { done(true, { width: img.naturalWidth, height: img.naturalHeight, path: opts.src, type: 'unknown', orientation: 'up' }); };
      img.onerror = function () { done(false, { reason: 'image not found' }); };
      img.src = opts.src;
    }),
    compressImage: promised('compressImage', function (opts, done) { done(true, { tempFilePath: opts.src }); }),
    createSelectorQuery: selectorQuery,
    createIntersectionObserver: function (ctx, opts) { return intersectionObserver(opts || (ctx && !ctx.setData ? ctx : {})); },
    nextTick: function (f) { Promise.resolve().then(f); },
    getSystemInfoSync: function () {
      return { brand: 'devtools', model: 'iPhone', pixelRatio: 2, windowWidth: 375, windowHeight: 667, screenWidth: 375, screenHeight: 667, statusBarHeight: 20, language: 'zh_CN', version: '8.0.0', system: 'iOS 16.0', platform: 'devtools', SDKVersion: '3.0.0', safeArea: { left: 0, right: 375, top: 20, bottom: 667, width: 375, height: 647 } };
    },
    getNetworkType: okApi('getNetworkType', function () { return { networkType: global.navigator && global.navigator.onLine === false ? 'none' : 'wifi' }; }),
    onNetworkStatusChange: noop, offNetworkStatusChange: noop, onNetworkWeakChange: noop, offNetworkWeakChange: noop,
    getBatteryInfo: okApi('getBatteryInfo', { level: 100, isCharging: false }),
    getBatteryInfoSync: function () { return { level: 100, isCharging: false }; },
    getClipboardData: promised('getClipboardData', function (opts, done) { done(true, { data: clipboard }); }),
    setClipboardData: promised('setClipboardData', function (opts, done) {
      clipboard = String(opts.data === undefined ? '' : opts.data);
      if (global.navigator && global.navigator.clipboard) global.navigator.clipboard.writeText(clipboard).catch(noop);
      showTip({ title: '内容已复制', icon: 'none' }, false);
      done(true);
    }),
    getScreenBrightness: okApi('getScreenBrightness', { value: 1 }),
    setScreenBrightness: okApi('setScreenBrightness'),
    setKeepScreenOn: okApi('setKeepScreenOn'),
    vibrateShort: promised('vibrateShort', function (opts, done) { if (global.navigator && global.navigator.vibrate) global.navigator.vibrate(15); done(true); }),
    vibrateLong: promised('vibrateLong', function (opts, done) { if (global.navigator && global.navigator.vibrate) global.navigator.vibrate(400); done(true); }),
    onKeyboardHeightChange: noop, offKeyboardHeightChange: noop, onMemoryWarning: noop, offMemoryWarning: noop, onUserCaptureScreen: noop, offUserCaptureScreen: noop,
    getSetting: okApi('getSetting', { authSetting: {} }),
    getAccountInfoSync: function () { var about = global.__APP_ABOUT__ || {}; return { miniProgram: { appId: about.appId || '', envVersion: 'develop', version: '' } }; },
    getExtConfig: okApi('getExtConfig', { extConfig: {} }),
    getExtConfigSync: function () { return {}; },
    getUpdateManager: function () { return manager(['applyUpdate', 'onCheckForUpdate', 'onUpdateReady', 'onUpdateFailed']); },
    getFileSystemManager: function () { return manager(['access', 'accessSync', 'readFile', 'readFileSync', 'writeFile', 'writeFileSync', 'mkdir', 'mkdirSync', 'readdir', 'readdirSync', 'stat', 'statSync', 'unlink', 'unlinkSync']); },
    getLogManager: function () { return { log: console.log.bind(console), info: console.info.bind(console), warn: console.warn.bind(console), debug: console.debug.bind(console) }; },
    getRealtimeLogManager: function () { return { info: console.info.bind(console), warn: console.warn.bind(console), error: console.error.bind(console), setFilterMsg: noop, addFilterMsg: noop, in: function () { return this; } }; },
    getPerformance: function () { return { now: function () { return global.performance ? global.performance.now() : Date.now(); }, getEntries: function () { return []; }, createObserver: function () { return { observe: noop, disconnect: noop }; } }; },
    reportAnalytics: noop, reportEvent: noop, reportMonitor: noop, reportPerformance: noop,
    canIUse: function (name) { var head = String(name || '').split('.')[0]; return typeof wx[head] !== 'undefined'; },
    env: { USER_DATA_PATH: 'wxfile://usr' }
  };

  // ---- Framework -----------------------------------------------------------------------------

  // The app instance exists from App() on: page scripts commonly keep getApp() in a constant
  // at their top, before the document has loaded and the app's hooks have run.
  function App(config) {
    appConfig = config || {};
    appInstance = appConfig;
    if (!isObject(appInstance.globalData)) appInstance.globalData = {};
  }
  function Page(config) { pageConfig = config || {}; }
  function Component(config) {
    config = config || {};
    var page_ = { data: {} };
    var data = config.data || {};
    for (var k in data) if (own(data, k)) page_.data[k] = data[k];
    var props = config.properties || {};
    Object.keys(props).forEach(function (name) {
      var p = props[name];
      var value = isObject(p) && !Array.isArray(p) ? (own(p, 'value') ? p.value : defaultOf(p.type)) : defaultOf(p);
      if (!own(page_.data, name)) page_.data[name] = value;
    });
    var methods = config.methods || {};
    for (var m in methods) if (own(methods, m)) page_[m] = methods[m];
    var life = config.lifetimes || {};
    var attached = life.attached || config.attached;
    var ready = life.ready || config.ready;
    var onLoad = methods.onLoad || config.onLoad;
    page_.onLoad = function (q) {
      if (typeof attached === 'function') attached.call(this);
      if (typeof onLoad === 'function') onLoad.call(this, q);
    };
    page_.onReady = function () { if (typeof ready === 'function') ready.call(this); };
    ['onShow', 'onHide', 'onUnload', 'onPullDownRefresh', 'onReachBottom', 'onShareAppMessage', 'onPageScroll'].forEach(function (hook) {
      var fn = methods[hook] || config[hook];
      if (typeof fn === 'function') page_[hook] = fn;
    });
    pageConfig = page_;
  }
  function defaultOf(type) {
    if (type === String) return '';
    if (type === Number) return 0;
    if (type === Boolean) return false;
    if (type === Array) return [];
    if (type === Object) return null;
    return null;
  }
  function Behavior(b) { return b; }
  function getApp() { return appInstance || {}; }
  function getCurrentPages() { return page ? [page] : []; }

  function start() {
    if (appConfig) {
      appInstance = appConfig;
      if (!isObject(appInstance.globalData)) appInstance.globalData = {};
      try { if (typeof appInstance.onLaunch === 'function') appInstance.onLaunch({}); } catch (e) { logError('App.onLaunch', e); }
      try { if (typeof appInstance.onShow === 'function') appInstance.onShow({}); } catch (e) { logError('App.onShow', e); }
    }
    doc.addEventListener('click', onClick);
    doc.addEventListener('input', onInput);
    doc.addEventListener('change', onChange);
    doc.addEventListener('keydown', onKey);
    doc.addEventListener('compositionstart', function () { composing = true; });
    doc.addEventListener('compositionend', function (e) { composing = false; onInput(e); });
    doc.addEventListener('pointerdown', hoverDown);
    doc.addEventListener('pointerup', hoverUp);
    doc.addEventListener('pointercancel', hoverUp);
    doc.addEventListener('pointerout', hoverLeave);
    var tree = global.__WXML__;
    var root = doc.getElementById('app');
    if (pageConfig && Array.isArray(tree) && tree.length && root) {
      page = pageConfig;
      page.data = isObject(page.data) ? page.data : {};
      page.route = String(global.__PAGE_ROUTE__ || '');
      page.setData = setData;
      page.selectComponent = function () { return null; };
      page.selectAllComponents = function () { return []; };
      page.createSelectorQuery = selectorQuery;
      page.createIntersectionObserver = function (opts) { return intersectionObserver(opts); };
      renderer = new Renderer(tree);
      while (root.firstChild) root.removeChild(root.firstChild);
      lastTree = null;
      renderPage();
      var query = queryOf(global.location.search);
      ['onLoad', 'onShow', 'onReady'].forEach(function (hook) {
        try { if (typeof page[hook] === 'function') page[hook](hook === 'onLoad' ? query : undefined); } catch (e) { logError('Page.' + hook, e); }
      });
      startPullDown();
    } else if (root) {
      initControls(root);
      if (pageConfig) {
        page = pageConfig;
        page.data = isObject(page.data) ? page.data : {};
        page.setData = function (p, cb) { setData.call(page, p, cb); };
      }
      startPullDown();
    }
  }

  global.App = App;
  global.Page = Page;
  global.Component = Component;
  global.Behavior = Behavior;
  global.getApp = getApp;
  global.getCurrentPages = getCurrentPages;
  global.wx = wx;
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else setTimeout(start, 0);
})(typeof window !== 'undefined' ? window : this);
