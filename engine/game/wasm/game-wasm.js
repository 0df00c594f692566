// WXWebAssembly: a game's WebAssembly API, over the realm's own WebAssembly engine. Modules
// load only by package path (the native __wasm_read), so the realm's WebAssembly global is
// taken into this closure and removed. Compiling, linking and the start function run before
// instantiate returns: its promise is already settled.
(function () {
  var g = globalThis;
  if (typeof g.__wasm_read !== 'function') return;
  var WA = g.WebAssembly;
  try { delete g.WebAssembly; } catch (e) {}
  if (!WA) return;
  var read = g.__wasm_read;

  function errorClass(name) {
    var E = function (message) {
      var e = message === undefined ? new Error() : new Error(message);
      Object.setPrototypeOf(e, E.prototype);
      e.name = name;
      return e;
    };
    E.prototype = Object.create(Error.prototype, {
      constructor: { value: E, writable: true, configurable: true },
      name: { value: name, writable: true, configurable: true }
    });
    Object.defineProperty(E, 'name', { value: name });
    return E;
  }
  var CompileError = errorClass('CompileError');
  var LinkError = errorClass('LinkError');
  var RuntimeError = errorClass('RuntimeError');
  var kinds = { CompileError: CompileError, LinkError: LinkError, RuntimeError: RuntimeError };

  // The engine's own errors become ours with the same message; a native's "Kind: text" too.
  // Anything else (an import's own exception) passes unchanged.
  function convert(e) {
    if (e instanceof WA.RuntimeError) return new RuntimeError(e.message);
    if (e instanceof WA.LinkError) return new LinkError(e.message);
    if (e instanceof WA.CompileError) return new CompileError(e.message);
    if (e instanceof Error && e.name === 'Error' && typeof e.message === 'string') {
      var at = e.message.indexOf(': ');
      if (at > 0 && Object.prototype.hasOwnProperty.call(kinds, e.message.slice(0, at)))
        return new kinds[e.message.slice(0, at)](e.message.slice(at + 2));
    }
    return e;
  }

  // Value types a module declares that the engine does not reflect: the types of imported
  // globals and of exported tables and globals, by position. The module has compiled, so the
  // bytes are well-formed.
  var VT = { 0x7f: 'i32', 0x7e: 'i64', 0x7d: 'f32', 0x7c: 'f64', 0x7b: 'v128', 0x70: 'anyfunc', 0x6f: 'externref' };
  function shapeOf(buffer) {
    var b = new Uint8Array(buffer), p = 8;
    var imports = [], tables = [], globals = [], exports = [];
    function u32() {
      var r = 0, s = 1, c;
      do { c = b[p++]; r += (c & 0x7f) * s; s *= 128; } while (c & 0x80);
      return r;
    }
    function skip(n) { p += n; }
    function limits() { var f = b[p++]; u32(); if (f & 1) u32(); }
    function constExpr() {
      for (;;) {
        var op = b[p++];
        if (op === 0x0b || op === undefined) return;
        if (op === 0x41 || op === 0x42 || op === 0x23 || op === 0x24 || op === 0xd2) u32();
        else if (op === 0x43) skip(4);
        else if (op === 0x44) skip(8);
        else if (op === 0xd0) skip(1);
        else if (op === 0xfd) { u32(); skip(16); }
      }
    }
    while (p < b.length) {
      var id = b[p++], size = u32(), end = p + size, n, i;
      if (id === 2) {
        for (n = u32(), i = 0; i < n; i++) {
          skip(u32()); skip(u32());
          var kind = b[p++];
          if (kind === 0) { u32(); imports.push(null); }
          else if (kind === 1) { var el = VT[b[p++]]; limits(); tables.push(el); imports.push({ element: el }); }
          else if (kind === 2) { limits(); imports.push(null); }
          else if (kind === 3) { var gt = { value: VT[b[p++]], mutable: b[p++] === 1 }; globals.push(gt); imports.push(gt); }
          else { imports.push(null); }
        }
      } else if (id === 4) {
        for (n = u32(), i = 0; i < n; i++) { tables.push(VT[b[p++]]); limits(); }
      } else if (id === 6) {
        for (n = u32(), i = 0; i < n; i++) { globals.push({ value: VT[b[p++]], mutable: b[p++] === 1 }); constExpr(); }
      } else if (id === 7) {
        for (n = u32(), i = 0; i < n; i++) {
          skip(u32());
          var k = b[p++], index = u32();
          exports.push(k === 1 ? { element: tables[index] } : k === 3 ? globals[index] : null);
        }
      }
      p = end;
    }
    return { imports: imports, exports: exports };
  }

  function count(v) {
    return typeof v === 'number' && isFinite(v) && v >= 0 ? Math.trunc(v) : undefined;
  }

  // Functions: one wrapper per engine function, which turns the engine's traps into our
  // RuntimeError; the wrapper given back as an import or a reference is the engine's own.
  var wrappers = new WeakMap();
  var raws = new WeakMap();
  // Wrappers for the common arities call the engine's function directly, which its JIT can
  // enter without building an argument list; extra arguments are dropped either way.
  function wrapperOf(raw) {
    function fail(e) { return convert(e); }
    switch (raw.length) {
      case 0: return function () { try { return raw(); } catch (e) { throw fail(e); } };
      case 1: return function (a) { try { return raw(a); } catch (e) { throw fail(e); } };
      case 2: return function (a, b) { try { return raw(a, b); } catch (e) { throw fail(e); } };
      case 3: return function (a, b, c) { try { return raw(a, b, c); } catch (e) { throw fail(e); } };
      case 4: return function (a, b, c, d) { try { return raw(a, b, c, d); } catch (e) { throw fail(e); } };
      default:
        return function () {
          try {
            return raw.apply(undefined, arguments);
          } catch (e) {
            throw fail(e);
          }
        };
    }
  }
  function wrap(raw, name) {
    var w = wrappers.get(raw);
    if (w) return w;
    w = wrapperOf(raw);
    Object.defineProperty(w, 'length', { value: raw.length });
    Object.defineProperty(w, 'name', { value: name === undefined ? raw.name : String(name) });
    wrappers.set(raw, w);
    raws.set(w, raw);
    return w;
  }
  function toFunc(v) {
    if (v === null || v === undefined) return null;
    var raw = typeof v === 'function' ? raws.get(v) : undefined;
    if (!raw) throw new TypeError('funcref 只能是 wasm 导出的函数或 null');
    return raw;
  }
  function fromFunc(v) { return v === null || v === undefined ? null : wrap(v); }
  function toWasm(type, v) {
    if (type === 'i64' && typeof v !== 'bigint') throw new TypeError('i64 参数 / 返回值必须是 BigInt');
    if (type === 'anyfunc') return toFunc(v);
    if (type === 'externref' && v === undefined) return null;
    return v;
  }

  // The engine object behind each of ours, with what we know of it.
  var inner = new WeakMap();
  function own(obj, kindName) {
    var d = inner.get(obj);
    if (!d || d.kind !== kindName) throw new TypeError('不是 WXWebAssembly.' + kindName);
    return d;
  }
  function adopt(proto, data) {
    var obj = Object.create(proto);
    inner.set(obj, data);
    return obj;
  }

  function Memory(desc) {
    if (!new.target) throw new TypeError('WXWebAssembly.Memory 要用 new');
    if (!desc || desc.initial === undefined) throw new TypeError('WXWebAssembly.Memory：缺 initial');
    var initial = count(Number(desc.initial));
    if (initial === undefined) initial = 0;
    var maximum = desc.maximum === undefined ? undefined : count(Number(desc.maximum));
    if (initial > 65536 || (maximum !== undefined && (maximum < initial || maximum > 65536)))
      throw new RangeError('WXWebAssembly.Memory：initial / maximum 超出范围');
    var sizes = { initial: initial };
    if (maximum !== undefined) sizes.maximum = maximum;
    inner.set(this, { kind: 'Memory', raw: new WA.Memory(sizes) });
  }
  Object.defineProperty(Memory.prototype, 'buffer', {
    get: function () { return own(this, 'Memory').raw.buffer; },
    configurable: true
  });
  Memory.prototype.grow = function (delta) {
    var raw = own(this, 'Memory').raw;
    var d = count(Number(delta));
    if (d === undefined) throw new TypeError('grow 的参数要是非负整数');
    try {
      return raw.grow(d);
    } catch (e) {
      if (e instanceof RangeError) throw new RangeError('WXWebAssembly.Memory.grow：超过 maximum');
      throw e;
    }
  };

  function Table(desc, fill) {
    if (!new.target) throw new TypeError('WXWebAssembly.Table 要用 new');
    if (!desc || desc.initial === undefined) throw new TypeError('WXWebAssembly.Table：缺 initial');
    var element = desc.element === 'externref' ? 'externref' : 'anyfunc';
    var initial = count(Number(desc.initial));
    if (initial === undefined) initial = 0;
    var maximum = desc.maximum === undefined ? undefined : count(Number(desc.maximum));
    if (initial > 10000000 || (maximum !== undefined && (maximum < initial || maximum > 4294967295)))
      throw new RangeError('WXWebAssembly.Table：initial / maximum 超出范围');
    var sizes = { element: element, initial: initial };
    if (maximum !== undefined) sizes.maximum = maximum;
    inner.set(this, { kind: 'Table', raw: new WA.Table(sizes), element: element });
    if (fill !== undefined)
      for (var i = 0; i < initial; i++) this.set(i, fill);
  }
  function index(v) {
    var i = count(Number(v));
    if (v === undefined || i === undefined) throw new TypeError('下标要是非负整数');
    return i;
  }
  Object.defineProperty(Table.prototype, 'length', {
    get: function () { return own(this, 'Table').raw.length; },
    configurable: true
  });
  Table.prototype.get = function (i) {
    var d = own(this, 'Table');
    var at = index(i);
    if (at >= d.raw.length) throw new RangeError('Table.get：下标越界');
    var v = d.raw.get(at);
    return d.element === 'anyfunc' ? fromFunc(v) : v;
  };
  Table.prototype.set = function (i, value) {
    var d = own(this, 'Table');
    var at = index(i);
    var v = toWasm(d.element, value === undefined ? null : value);
    if (at >= d.raw.length) throw new RangeError('Table.set：下标越界');
    d.raw.set(at, v);
  };
  Table.prototype.grow = function (delta, fill) {
    var d = own(this, 'Table');
    var n = count(Number(delta));
    if (delta === undefined || n === undefined) throw new TypeError('grow 的参数要是非负整数');
    var before;
    try {
      before = d.raw.grow(n);
    } catch (e) {
      if (e instanceof RangeError) throw new RangeError('Table.grow：超过 maximum');
      throw e;
    }
    if (fill !== undefined)
      for (var i = before; i < before + n; i++) this.set(i, fill);
    return before;
  };

  var TYPES = { i32: 'i32', i64: 'i64', f32: 'f32', f64: 'f64', anyfunc: 'anyfunc', funcref: 'anyfunc', externref: 'externref' };
  function rawGlobal(type, mutable, value) {
    var v = value === undefined ? (type === 'i64' ? 0n : type === 'anyfunc' || type === 'externref' ? null : 0) : toWasm(type, value);
    return new WA.Global({ value: type, mutable: mutable }, v);
  }
  function Global(desc, value) {
    if (!new.target) throw new TypeError('WXWebAssembly.Global 要用 new');
    var name = desc ? String(desc.value) : '';
    if (!Object.prototype.hasOwnProperty.call(TYPES, name))
      throw new TypeError('WXWebAssembly.Global：value 只能是 i32 / i64 / f32 / f64 / anyfunc / externref');
    var type = TYPES[name], mutable = !!desc.mutable;
    inner.set(this, { kind: 'Global', raw: rawGlobal(type, mutable, value), type: type, mutable: mutable });
  }
  Object.defineProperty(Global.prototype, 'value', {
    get: function () {
      var d = own(this, 'Global');
      return d.type === 'anyfunc' ? fromFunc(d.raw.value) : d.raw.value;
    },
    set: function (v) {
      var d = own(this, 'Global');
      if (!d.mutable) throw new TypeError('Global 不可变');
      d.raw.value = toWasm(d.type, v);
    },
    configurable: true
  });
  Global.prototype.valueOf = function () { return this.value; };

  function Instance() { throw new TypeError('WXWebAssembly.Instance 只能由 instantiate 得到'); }

  function link(path, importObject) {
    var bytes = read(String(path));
    var module = new WA.Module(bytes);
    var shape = null;
    var imports = WA.Module.imports(module), exports = WA.Module.exports(module);
    var given = Object.create(null);
    for (var i = 0; i < imports.length; i++) {
      var d = imports[i], label = d.module + '.' + d.name;
      var ns = importObject === undefined || importObject === null ? undefined : importObject[d.module];
      if (ns === undefined || ns === null || (typeof ns !== 'object' && typeof ns !== 'function'))
        throw new TypeError('导入对象里没有模块 "' + d.module + '"');
      var v = ns[d.name], value;
      if (d.kind === 'function') {
        if (typeof v !== 'function') throw new LinkError('导入 ' + label + ' 应当是函数');
        value = raws.get(v) || v;
      } else if (d.kind === 'memory') {
        var m = inner.get(v);
        if (!(v instanceof Memory) || !m) throw new LinkError('导入 ' + label + ' 应当是 Memory');
        value = m.raw;
      } else if (d.kind === 'table') {
        var t = inner.get(v);
        if (!(v instanceof Table) || !t) throw new LinkError('导入 ' + label + ' 应当是 Table');
        value = t.raw;
      } else {
        var gd = inner.get(v);
        if (v instanceof Global && gd) {
          value = gd.raw;
        } else if (typeof v === 'number' || typeof v === 'bigint') {
          if (!shape) shape = shapeOf(bytes);
          value = rawGlobal(shape.imports[i] ? shape.imports[i].value : 'f64', false, v);
        } else {
          throw new LinkError('导入 ' + label + ' 应当是 Global 或数值');
        }
      }
      (given[d.module] || (given[d.module] = Object.create(null)))[d.name] = value;
    }
    var instance = new WA.Instance(module, given);

    var order = exports.map(function (e, at) { return at; });
    order.sort(function (a, b) { return exports[a].name < exports[b].name ? -1 : exports[a].name > exports[b].name ? 1 : 0; });
    var out = Object.create(null);
    for (var j = 0; j < order.length; j++) {
      var e = exports[order[j]], raw = instance.exports[e.name], property;
      if (e.kind === 'function') {
        property = wrap(raw, e.name);
      } else if (e.kind === 'memory') {
        property = adopt(Memory.prototype, { kind: 'Memory', raw: raw });
      } else if (e.kind === 'table') {
        if (!shape) shape = shapeOf(bytes);
        var el = shape.exports[order[j]] && shape.exports[order[j]].element === 'externref' ? 'externref' : 'anyfunc';
        property = adopt(Table.prototype, { kind: 'Table', raw: raw, element: el });
      } else {
        if (!shape) shape = shapeOf(bytes);
        var gt = shape.exports[order[j]] || { value: typeof raw.value === 'bigint' ? 'i64' : 'f64', mutable: false };
        property = adopt(Global.prototype, { kind: 'Global', raw: raw, type: gt.value, mutable: gt.mutable });
      }
      Object.defineProperty(out, e.name, { value: property, enumerable: true });
    }
    Object.freeze(out);
    return {
      module: {
        imports: imports.map(function (d) { return { module: d.module, name: d.name, kind: d.kind }; }),
        exports: exports.map(function (d) { return { name: d.name, kind: d.kind }; })
      },
      instance: Object.create(Instance.prototype, { exports: { value: out, enumerable: true } })
    };
  }

  function instantiate(path, importObject) {
    return new Promise(function (resolve, reject) {
      try {
        resolve(link(path, importObject));
      } catch (e) {
        reject(convert(e));
      }
    });
  }

  var api = {
    instantiate: instantiate,
    Memory: Memory,
    Table: Table,
    Global: Global,
    Instance: Instance,
    CompileError: CompileError,
    LinkError: LinkError,
    RuntimeError: RuntimeError
  };
  g.WXWebAssembly = api;
  if (g.GameGlobal && typeof g.GameGlobal === 'object') g.GameGlobal.WXWebAssembly = api;
})();
