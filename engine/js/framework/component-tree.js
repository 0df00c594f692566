// The component instance tree of a page: one instance per place of use, property types and
// coercion, observers, reconciliation against the engine's list of occurrences, selection and
// the application-level custom tab bar.

function __deepCopy(v, depth) {
  if (v === null || typeof v !== 'object' || depth >= 32) return v;
  // Members that are not objects are taken without a call.
  var x;
  if (Array.isArray(v)) {
    var a = [];
    for (var i = 0; i < v.length; i++) {
      x = v[i];
      a.push(x === null || typeof x !== 'object' ? x : __deepCopy(x, depth + 1));
    }
    return a;
  }
  var proto = Object.getPrototypeOf(v);
  if (proto !== Object.prototype && proto !== null) return v;
  var o = {};
  var keys = Object.keys(v);
  for (var j = 0; j < keys.length; j++) {
    var k = keys[j];
    x = v[k];
    if (x !== null && typeof x === 'object') x = __deepCopy(x, depth + 1);
    if (k !== '__proto__') o[k] = x;
    else __putOwn(o, k, x);
  }
  return o;
}

function __typeLetter(t) {
  if (t === String) return 'S';
  if (t === Number) return 'N';
  if (t === Boolean) return 'B';
  if (t === Object) return 'O';
  if (t === Array) return 'A';
  if (t === Function) return 'F';
  return '*';
}

function __fallbackOf(letter) {
  switch (letter) {
  case 'S': return '';
  case 'N': return 0;
  case 'B': return false;
  case 'A': return [];
  case 'F': return function () {};
  default: return null;
  }
}

// The default a property spec makes when it is the same primitive every time (a type's own
// default, or a primitive `value`), or __NO_FIXED_DEFAULT when each instance needs its own
// (an array, an object, a function) or a `default` function decides.
var __NO_FIXED_DEFAULT = {};

function __propSpec(spec) {
  var type = '*';
  var optional = [];
  var make;
  var fixed = __NO_FIXED_DEFAULT;
  if (spec !== null && typeof spec === 'object') {
    type = __typeLetter(spec.type);
    if (Array.isArray(spec.optionalTypes) && spec.optionalTypes.length) {
      optional = spec.optionalTypes.map(__typeLetter);
      if (type === '*') type = optional[0];
    }
    var t = type;
    if (typeof spec['default'] === 'function') {
      var fn = spec['default'];
      make = function () {
        try {
          var v = fn();
          return v === undefined ? __fallbackOf(t) : v;
        } catch (e) {
          __print('[property.default] ' + __errText(e));
          return __fallbackOf(t);
        }
      };
    } else if (spec.value !== undefined) {
      var value = spec.value;
      make = function () { return __deepCopy(value, 0); };
      if (__isPrimitive(value)) fixed = value;
    } else {
      make = function () { return __fallbackOf(t); };
      if (__isPrimitive(__fallbackOf(t))) fixed = __fallbackOf(t);
    }
    return { type: type, optional: optional, make: make, observer: spec.observer, fixed: fixed };
  }
  type = typeof spec === 'function' ? __typeLetter(spec) : '*';
  var letter = type;
  if (__isPrimitive(__fallbackOf(letter))) fixed = __fallbackOf(letter);
  return {
    type: type, optional: optional, make: function () { return __fallbackOf(letter); }, observer: undefined, fixed: fixed
  };
}

function __acceptsUnchanged(letter, v) {
  switch (letter) {
  case 'S': return typeof v === 'string';
  case 'N': return typeof v === 'number' && isFinite(v);
  case 'B': return typeof v === 'boolean';
  case 'A': return Array.isArray(v);
  case 'O': return v !== null && typeof v === 'object';
  case 'F': return typeof v === 'function';
  default: return v !== undefined;
  }
}

function __coerceProp(spec, v) {
  for (var i = 0; i < spec.optional.length; i++)
    if (__acceptsUnchanged(spec.optional[i], v)) return v;
  switch (spec.type) {
  case 'S': return typeof v === 'string' ? v : v === null || v === undefined ? spec.make() : String(v);
  case 'N': {
    // A finite number as it is, without the calls.
    if (typeof v === 'number' && v - v === 0) return v;
    var n = Number(v);
    return v !== null && v !== undefined && isFinite(n) && !(typeof v === 'string' && v.trim() === '') ? n : spec.make();
  }
  case 'B': return v === '' ? true : !!v;
  case 'A': return Array.isArray(v) ? v : spec.make();
  case 'O': return typeof v === 'object' ? v : spec.make();
  case 'F': return typeof v === 'function' ? v : spec.make();
  default: return v === undefined ? spec.make() : v;
  }
}

// A definition's property specs by name, in a table without a prototype: a property of any
// name (`__proto__`, `constructor`) is an entry like any other, and a name that is none is
// simply absent.
function __specsOf(rec) {
  if (!rec.specs) {
    var specs = Object.create(null);
    Object.keys(rec.merged.properties).forEach(function (p) { specs[p] = __propSpec(rec.merged.properties[p]); });
    rec.specs = specs;
  }
  return rec.specs;
}

// Observers, parsed once per definition into watched paths.
function __observersOf(rec) {
  if (rec.observers) return rec.observers;
  var list = [];
  var obs = rec.merged.observers;
  Object.keys(obs).forEach(function (key) {
    if (typeof obs[key] !== 'function') return;
    var watched = key.split(',').map(function (s) { return s.trim(); }).filter(function (s) { return s !== ''; }).map(function (s) {
      if (s === '**') return { all: true, segs: [], deep: true };
      var deep = s.length > 3 && s.slice(-3) === '.**';
      var body = deep ? s.slice(0, -3) : s;
      return { all: false, segs: __parseDataPath(body).map(String), deep: deep };
    });
    list.push({ key: key, fn: obs[key], watched: watched });
  });
  rec.observers = list;
  return list;
}

function __isPrefix(a, b) {
  if (a.length > b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function __valueAt(data, segs) {
  var cur = data;
  for (var i = 0; i < segs.length; i++) {
    if (cur === null || cur === undefined || typeof cur !== 'object' || !__hasOwn(cur, segs[i])) return undefined;
    cur = cur[segs[i]];
  }
  return cur;
}

function __runObservers(inst, changedKeys) {
  var list = inst.__observers || [];
  if (!list.length || !changedKeys.length) return;
  var changed = changedKeys.map(function (k) { return __parseDataPath(k).map(String); });
  for (var i = 0; i < list.length; i++) {
    var o = list[i];
    var fire = false;
    for (var w = 0; w < o.watched.length && !fire; w++) {
      var wp = o.watched[w];
      for (var c = 0; c < changed.length && !fire; c++) {
        if (wp.all || __isPrefix(changed[c], wp.segs) || (wp.deep && __isPrefix(wp.segs, changed[c]))) fire = true;
      }
    }
    if (!fire) continue;
    var args = o.watched.map(function (wp) { return wp.all ? inst.data : __valueAt(inst.data, wp.segs); });
    try { o.fn.apply(inst, args); } catch (e) { __print('[observers] ' + o.key + ': ' + __errText(e)); }
  }
}

function __runPropObserver(inst, name, spec, now, old) {
  var ob = spec.observer;
  var fn = typeof ob === 'function' ? ob : typeof ob === 'string' && typeof inst[ob] === 'function' ? inst[ob] : null;
  if (!fn) return;
  try { fn.call(inst, now, old); } catch (e) { __print('[property.observer] ' + name + ': ' + __errText(e)); }
}

function __jsonText(v) {
  try {
    var t = JSON.stringify(v);
    return t === undefined ? 'undefined' : t;
  } catch (e) {
    return String(v);
  }
}

// A property value passed as a primitive is kept as it is, its JSON text made only when a
// different value has to be compared with it; any other value is kept as its JSON text. The
// same primitive next time then needs no stringify, nor does the first.
function __isPrimitive(v) {
  return v === null || (typeof v !== 'object' && typeof v !== 'function');
}

// A property's last given value as JSON text, or undefined when none was given.
function __rawText(inst, name) {
  if (name in inst.__rawPrims) return __jsonText(inst.__rawPrims[name]);
  return name in inst.__rawProps ? inst.__rawProps[name] : undefined;
}

function __compApplyProps(inst, values) {
  var rec = __componentDefs[inst.is];
  if (!rec || !values || typeof values !== 'object') return false;
  var specs = rec.specs || __specsOf(rec);
  var written = [];
  var fired = null;
  var names = Object.keys(values);
  var raw = inst.__rawProps;
  var prims = inst.__rawPrims;
  for (var i = 0; i < names.length; i++) {
    var name = names[i];
    // __isPrimitive and __putOwn written out: this loop runs for every property of every
    // instance mounted.
    var given = values[name];
    // Both maps are made without a prototype.
    if (given === null || (typeof given !== 'object' && typeof given !== 'function')) {
      prims[name] = given;
      if (name in raw) delete raw[name];
    } else {
      raw[name] = __jsonText(given);
      if (name in prims) delete prims[name];
    }
    var spec = specs[name];
    if (spec === undefined) continue;
    var old = inst.data[name];
    // A string for a String property and a finite number for a Number one are taken as they
    // are, whatever else the property accepts, without the call.
    var type = spec.type;
    var now = (type === 'S' && typeof given === 'string') || (type === 'N' && typeof given === 'number' && given - given === 0)
      ? given : __coerceProp(spec, given);
    if (name !== '__proto__') inst.data[name] = now;
    else __putOwn(inst.data, name, now);
    written.push(name);
    // Only an observer given as a function or a method name can run.
    if (now !== old && (typeof spec.observer === 'function' || typeof spec.observer === 'string')) {
      if (!fired) fired = [];
      fired.push(name, now, old);
    }
  }
  if (!written.length) return false;
  // A written property is a fresh value for the render-data cache, like a setData.
  __setDataSeq += 1;
  if (!inst.__setKeys) inst.__setKeys = {};
  for (var w = 0; w < written.length; w++) inst.__setKeys[written[w]] = __setDataSeq;
  if (inst.__tree) __markRenderDirty(inst.__tree, inst.__key);
  if (inst.__observers && inst.__observers.length) __runObservers(inst, written);
  if (fired) {
    for (var f = 0; f < fired.length; f += 3) __runPropObserver(inst, fired[f], specs[fired[f]], fired[f + 1], fired[f + 2]);
  }
  if (typeof __native_page_update === 'function') __native_page_update();
  return true;
}

function __compUpdateProps(inst, values) {
  if (!values || typeof values !== 'object') return false;
  var changed = {};
  var any = false;
  var prims = inst.__rawPrims;
  var keys = Object.keys(values);
  for (var i = 0; i < keys.length; i++) {
    var k = keys[i];
    var v = values[k];
    if (__isPrimitive(v) && k in prims && prims[k] === v) continue;
    var was = __rawText(inst, k);
    if (was !== undefined && was === __jsonText(v)) continue;
    changed[k] = v;
    any = true;
  }
  if (!any) return false;
  __compApplyProps(inst, changed);
  return true;
}

function __compSetData(inst, newData, callback) {
  var rec = __componentDefs[inst.is];
  var specs = rec ? __specsOf(rec) : {};
  var keys = newData && typeof newData === 'object' ? Object.keys(newData) : [];
  var olds = [];
  var data = newData;
  if (keys.length) {
    data = {};
    for (var i = 0; i < keys.length; i++) {
      var k = keys[i];
      var v = newData[k];
      if (__hasOwn(specs, k)) {
        olds.push([k, inst.data[k]]);
        v = __coerceProp(specs[k], v);
      }
      __putOwn(data, k, v);
    }
  }
  __applySetData(inst, data, undefined);
  for (var o = 0; o < olds.length; o++) {
    var name = olds[o][0];
    if (inst.data[name] !== olds[o][1]) __runPropObserver(inst, name, specs[name], inst.data[name], olds[o][1]);
  }
  __runObservers(inst, keys);
  if (typeof callback === 'function') {
    setTimeout(function () {
      try { callback.call(inst); } catch (e) { __print('[setData.cb] ' + __errText(e)); }
    }, 0);
  }
}

function __rebuildPageComponents(st) {
  __pageComponents = {};
  // Uses of one tag mostly come in a run (a list): a tag the same as the one before is listed.
  var last = null;
  for (var i = 0; i < st.order.length; i++) {
    var inst = st.map[st.order[i]];
    if (!inst || inst.__tag === last) continue;
    last = inst.__tag;
    if (!__hasOwn(__pageComponents, last)) __pageComponents[last] = inst.id;
  }
}

// The engine may hand the occurrences over as the JSON text of {"list": [...]} rather than as
// a script holding that object: parsing the text is several times cheaper than compiling it.
function __reconcileComponents(arg) {
  var changed = __reconcileRound(arg);
  var st = __compStateOf(__currentPage);
  if (!changed && st.showDue) {
    st.showDue = false;
    __dispatchAllComponentsPageLifetime('show');
  }
  return changed;
}

function __reconcileRound(arg) {
  var st = __compStateOf(__currentPage);
  var text = typeof arg === 'string' ? arg : null;
  // The same occurrences again, with every one of them placed last time and the tree as that
  // round left it: nothing would be created, changed or removed.
  if (text !== null && st.settledText === text && __treeAsSettled(st)) return 0;
  st.settledText = null;
  if (text !== null) {
    if (st.parsedText === text) {
      arg = st.parsedArg;
    } else {
      try { arg = JSON.parse(text); } catch (e) { arg = null; }
      __internPlaces(arg);
      var shareable = __placesShareable(arg);
      st.parsedText = shareable ? text : null;
      st.parsedArg = shareable ? arg : null;
    }
  }
  var list = arg && Array.isArray(arg.list) ? arg.list : [];
  var complete = true;
  // Keys of this frame, in a Map: its string keys need no interning, unlike an object's.
  var seen = new Map();
  var order = [];
  var changed = false;
  // Uses of one tag mostly come in a run: its definition's path is looked up once per run.
  var runTag = null;
  var runPath;
  for (var i = 0; i < list.length; i++) {
    var occ = list[i];
    if (!occ) continue;
    var key = occ.key;
    if (typeof key !== 'string') {
      if (key === undefined || key === null) continue;
      key = String(key);
    }
    if (key === '' || seen.has(key)) continue;
    seen.set(key, true);
    var tag = occ.tag;
    if (typeof tag !== 'string') tag = String(tag === undefined ? '' : tag);
    var inst = st.map[key] || null;
    if (inst && inst.__tag !== tag) {
      __detachComponentInstance(inst.id);
      delete st.map[key];
      inst = null;
      changed = true;
    }
    // The occurrence is the place: its key and tag read as those above.
    if (inst) {
      __applyPlace(inst, occ, st);
      if (__compUpdateProps(inst, occ.props)) changed = true;
      order.push(key);
      continue;
    }
    var path;
    if (tag === runTag) {
      path = runPath;
    } else {
      path = __compPathFor(st, tag);
      if (path !== undefined && !__hasOwn(__componentDefs, path)) path = undefined;
      runTag = tag;
      runPath = path;
    }
    if (path === undefined) {
      complete = false;
      if (!__hasOwn(__compWarned, tag)) {
        __compWarned[tag] = true;
        __print('⚠️ 组件 <' + tag + '> 没有注册定义（Component() 未执行或路径不对）');
      }
      continue;
    }
    inst = __createComponentInstance(path, occ.props, occ, st);
    if (inst) {
      changed = true;
      order.push(key);
    } else {
      complete = false;
    }
  }
  // Gone from this frame: inner instances first, as the previous order lists outer first.
  for (var p = st.order.length - 1; p >= 0; p--) {
    var old = st.order[p];
    if (seen.has(old) || !(old in st.map)) continue;
    __detachComponentInstance(st.map[old].id);
    delete st.map[old];
    changed = true;
  }
  var mapped = Object.keys(st.map);
  for (var m = 0; m < mapped.length; m++) {
    var k = mapped[m];
    if (seen.has(k)) continue;
    __detachComponentInstance(st.map[k].id);
    delete st.map[k];
    changed = true;
  }
  st.order = order;
  __rebuildPageComponents(st);
  if (changed) st.joined = null;
  if (text !== null && complete) __noteSettled(st, text);
  return changed ? 1 : 0;
}

// The keys and tags of parsed occurrences as property names: the same texts, but the engine's
// own copies of them, so the many lookups by them in the instance maps, the definitions and the
// key texts find them without reading their characters again. Only the first occurrence of a
// key counts (the others are passed over), and a page has few tags.
function __internPlaces(arg) {
  var list = arg && Array.isArray(arg.list) ? arg.list : null;
  if (!list) return;
  var first = Object.create(null);
  var tags = Object.create(null);
  for (var i = 0; i < list.length; i++) {
    var occ = list[i];
    if (!occ || typeof occ !== 'object') continue;
    var key = occ.key;
    if (typeof key === 'string' && !(key in first)) first[key] = i;
    if (typeof occ.tag === 'string') tags[occ.tag] = true;
  }
  var keys = Object.keys(first);
  for (var k = 0; k < keys.length; k++) list[first[keys[k]]].key = keys[k];
  var names = Object.keys(tags);
  for (var j = 0; j < list.length; j++) {
    var o = list[j];
    if (!o || typeof o !== 'object' || typeof o.tag !== 'string') continue;
    for (var t = 0; t < names.length; t++) {
      if (o.tag === names[t]) {
        o.tag = names[t];
        break;
      }
    }
  }
}

// A text as a property name of the engine's own (see __internPlaces).
function __internText(text) {
  var o = Object.create(null);
  o[text] = true;
  return Object.keys(o)[0];
}

// Whether the occurrences parsed from a text may serve again when the same text comes back (as
// when a page's components are mounted again): the framework only reads them, and instances
// take from them nothing but primitives, so no instance can change what the next one is given.
// An object among the properties or in a dataset would be an instance's own to change.
function __placesShareable(arg) {
  var list = arg && Array.isArray(arg.list) ? arg.list : null;
  if (!list) return false;
  function primitives(o) {
    if (o === undefined || o === null) return true;
    if (typeof o !== 'object') return false;
    var keys = Object.keys(o);
    for (var k = 0; k < keys.length; k++) {
      var v = o[keys[k]];
      if (v !== null && typeof v === 'object') return false;
    }
    return true;
  }
  for (var i = 0; i < list.length; i++) {
    var occ = list[i];
    if (!occ || typeof occ !== 'object') continue;
    if (!primitives(occ.props) || !primitives(occ.dataset)) return false;
    var chain = occ.chain;
    if (chain === undefined || chain === null) continue;
    if (!Array.isArray(chain)) return false;
    for (var c = 0; c < chain.length; c++) {
      if (!chain[c] || typeof chain[c] !== 'object' || !primitives(chain[c].dataset)) return false;
    }
  }
  return true;
}

// What a round left behind, so that the next round with the same occurrences can tell that the
// tree is still as that round left it (an instance made, detached or registered, or the page's
// components reset in between make the occurrences count again). `insts`, when given, are the
// instances in order.
function __noteSettled(st, text, insts) {
  if (!insts) {
    insts = [];
    for (var i = 0; i < st.order.length; i++) insts.push(st.map[st.order[i]]);
  }
  st.settledText = text;
  st.settledOrder = st.order;
  st.settledInsts = insts;
  st.settledIndex = __pageComponents;
  st.settledMap = st.map;
  st.settledVersion = __treeVersion;
}

// Every change of a tree's map or of the registered instances moves the version on.
function __treeAsSettled(st) {
  return st.order === st.settledOrder && __pageComponents === st.settledIndex && st.map === st.settledMap
    && __treeVersion === st.settledVersion && st.order.length === st.settledInsts.length;
}

function __parseSelectorGroup(group) {
  var deep = group.indexOf('>>>') >= 0;
  var parts = group.trim().split(/>>>|>|\s+/).filter(function (s) { return s !== ''; });
  var last = parts.length ? parts[parts.length - 1] : '';
  var sel = { deep: deep, tag: '', id: '', classes: [] };
  var re = /([#.]?)([^#.]+)/g;
  var m;
  while ((m = re.exec(last))) {
    if (m[1] === '#') sel.id = m[2];
    else if (m[1] === '.') sel.classes.push(m[2]);
    else sel.tag = m[2];
  }
  return sel;
}

function __exportOf(inst) {
  var rec = __componentDefs[inst.is];
  var ex = rec && rec.def && rec.def['export'];
  if (typeof ex !== 'function') return inst;
  try { return ex.call(inst); } catch (e) { __print('[export] ' + __errText(e)); return inst; }
}

function __selectComponents(st, ownerKey, selector, all) {
  st = st || __compStateOf(__currentPage);
  ownerKey = ownerKey || '';
  var groups = String(selector === undefined ? '' : selector).split(',').map(__parseSelectorGroup);
  var out = [];
  for (var i = 0; i < st.order.length; i++) {
    var inst = st.map[st.order[i]];
    if (!inst) continue;
    var hostClasses = inst.__hostClass.split(/\s+/);
    for (var g = 0; g < groups.length; g++) {
      var sel = groups[g];
      var placed = sel.deep ? (ownerKey === '' || inst.__key.indexOf(ownerKey + '/') === 0) : inst.__ownerKey === ownerKey;
      if (!placed) continue;
      if (sel.tag && sel.tag !== inst.__tag) continue;
      if (sel.id && sel.id !== inst.__hostId) continue;
      if (!sel.tag && !sel.id && !sel.classes.length) continue;
      if (sel.classes.some(function (c) { return hostClasses.indexOf(c) < 0; })) continue;
      if (!all) return __exportOf(inst);
      out.push(__exportOf(inst));
      break;
    }
  }
  return all ? out : null;
}

// Whether any of a tree's instances has a `detached` lifetime to run.
function __anyDetachedHook(st) {
  for (var i = 0; i < st.order.length; i++) {
    var inst = st.map[st.order[i]];
    if (!inst) continue;
    var rec = __componentDefs[inst.is];
    if (rec && typeof rec.merged.lifetimes.detached === 'function') return true;
  }
  return false;
}

// Takes the instances already detached out of the tree's map, as detaching each alone would.
function __dropDetachedFromMap(st) {
  for (var i = st.order.length - 1; i >= 0; i--) {
    var k = st.order[i];
    var inst = st.map[k];
    if (inst && !__componentInstances.has(inst.id)) delete st.map[k];
  }
}

function __detachAllComponents() {
  var st = __compStateOf(__currentPage);
  // With no `detached` to run, no code sees the tree's map while its instances go: the map is
  // replaced as a whole below rather than emptied a member at a time.
  var quiet = !__anyDetachedHook(st);
  for (var i = st.order.length - 1; i >= 0; i--) {
    var inst = st.map[st.order[i]];
    if (!inst) continue;
    // What detaching does when no hook runs and the map stays: the instance is the one
    // registered under its id (ids are never reused), so it is taken out without looking it up.
    if (quiet) __unregisterComponentInstance(typeof inst.id === 'string' ? inst.id : String(inst.id), inst);
    else __detachComponentInstance(inst.id);
  }
  Array.from(__componentInstances.keys()).forEach(function (id) {
    var inst = __componentInstances.get(id);
    if (!inst || inst.__appLevel) return;
    if (inst.__tree && inst.__tree !== st) return;
    // Code may run now: the map no longer holds the instances detached above.
    if (quiet) {
      __dropDetachedFromMap(st);
      quiet = false;
    }
    __detachComponentInstance(id);
  });
  st.map = Object.create(null);
  st.order = [];
  st.joined = null;
  __pageComponents = {};
  __treeVersion++;
}

function __resetPageComponents() {
  var st = __compStateOf(__currentPage);
  var keys = Object.keys(st.map);
  for (var i = 0; i < keys.length; i++) __componentInstances.delete(st.map[keys[i]].id);
  st.map = Object.create(null);
  st.order = [];
  st.joined = null;
  __pageComponents = {};
  __treeVersion++;
}

// Before a page's script runs. A page that stays below the new one keeps its instances (they
// leave with it when it unloads); only those made while no page existed are forgotten.
function __resetOpeningComponents() {
  if (!__currentPage) __resetPageComponents();
}

// A page that comes back from under another, or a tab page shown again, finds its instances as
// it left them: true, with the index of its tags rebuilt, when every one is still registered,
// and the engine then keeps them instead of mounting the page's components afresh.
function __resumePageComponents() {
  if (!__currentPage) return false;
  var st = __compStateOf(__currentPage);
  if (!st.order.length) return false;
  for (var i = 0; i < st.order.length; i++) {
    var inst = st.map[st.order[i]];
    if (!inst || __componentInstances.get(inst.id) !== inst) return false;
  }
  __rebuildPageComponents(st);
  __treeVersion++;
  return true;
}

function __dispatchAllComponentsPageLifetime(name, arg) {
  var st = __compStateOf(__currentPage);
  Array.from(__componentInstances.keys()).forEach(function (id) {
    var inst = __componentInstances.get(id);
    if (!inst || (inst.__tree && inst.__tree !== st)) return;
    var rec = __componentDefs[inst.is];
    var fn = rec && rec.merged.pageLifetimes[name];
    if (typeof fn !== 'function') return;
    try { fn.call(inst, arg); } catch (e) { __print('[Component.' + name + '] ' + __errText(e)); }
  });
}

function __compFieldValue(key) {
  var st = __compStateOf(__currentPage);
  var inst = __hasOwn(st.map, key) ? st.map[key] : null;
  var v = inst && inst.data && __hasOwn(inst.data, 'value') ? inst.data.value : null;
  var t = __jsonText(v === undefined ? null : v);
  return t === 'undefined' ? 'null' : t;
}

function __bindComponentEvent(id, name, handler) {
  __componentEventHandlers[String(id) + ':' + String(name)] = String(handler);
  return true;
}

// The function constructor is taken into this closure while the framework loads: the eval
// ban removes the global afterwards, and nothing else may reach it.
var __evalInPageData = (function (ctor) {
  return function (expr) {
    try {
      var data = (__currentPage && __currentPage.data) || {};
      var fn = ctor('__d', 'with (__d) { return (' + String(expr) + '); }');
      return fn(data);
    } catch (e) {
      return null;
    }
  };
})(typeof __NativeFunction === 'function' ? __NativeFunction : Function);

// The older mounting: one instance per tag, keyed by the tag.
function __mountPageComponent(tag, path, propsExpr) {
  tag = String(tag);
  var st = __compStateOf(__currentPage);
  if (__hasOwn(st.map, tag)) return st.map[tag].id;
  var props = propsExpr ? __evalInPageData(propsExpr) : {};
  var inst = __createComponentInstance(path, props && typeof props === 'object' ? props : {}, { key: tag, tag: tag, tree: st });
  if (!inst) return '';
  st.order.push(tag);
  st.joined = null;
  __rebuildPageComponents(st);
  return inst.id;
}

function __mountCustomTabBar() {
  if (__customTabBarInstance) return true;
  var inst = __createComponentInstance('custom-tab-bar', {}, null);
  if (!inst) return false;
  inst.__appLevel = true;
  var set = inst.setData;
  inst.setData = function (d, cb) {
    __tabBarVersion += 1;
    return set(d, cb);
  };
  __customTabBarInstance = inst;
  __tabBarVersion += 1;
  return true;
}

function __customTabBarData() {
  return __customTabBarInstance ? __jsonText(__customTabBarInstance.data || {}) : '{}';
}
