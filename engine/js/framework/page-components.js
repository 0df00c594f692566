// The page side of custom components: the per-page component state, the render data the page
// template reads (the page's data plus each instance's own data), and handler dispatch.
var __componentDefs = {};
// Instance id to instance. A Map: ids come and go with every mount, and a Map takes a new
// key and lets it go without the cost that adding and deleting an object's members has.
var __componentInstances = new Map();
var __componentSeq = 0;
// Moves on whenever an instance is registered or dropped or a page's instance map changes.
var __treeVersion = 0;
var __pendingComponentPath = '';
var __componentEventHandlers = {};
var __pageComponents = {};
var __compWarned = {};
var __ghInstances = {};
var __lastHandlerResult = undefined;
var __customTabBarInstance = null;
var __tabBarVersion = 0;
var __orphanCompState = { map: Object.create(null), order: [], paths: {}, page: null };

// The render text of a tree's instances is kept between renders: an instance's piece is made
// again only after a setData or property write on it, and only the changed pieces are
// replaced while the order of the instances stays; a change of order rebuilds the whole.
function __markRenderDirty(st, key) {
  // Nothing to patch while the whole text is to be made again.
  if (typeof st.joined !== 'string') return;
  if (!st.dirty) st.dirty = {};
  st.dirty[key] = true;
  st.anyDirty = true;
}

function __compStateOf(page) {
  if (!page) return __orphanCompState;
  if (!__hasOwn(page, '__compState')) {
    Object.defineProperty(page, '__compState', {
      value: { map: Object.create(null), order: [], paths: {}, page: page }, enumerable: false, writable: true, configurable: true
    });
  }
  return page.__compState;
}

function __setPendingComponentPath(path) {
  __pendingComponentPath = path === undefined || path === null ? '' : String(path);
}

function __registerPageComponent(tag, path) {
  // The path names the instances' definition in every lookup they make (__internText).
  __compStateOf(__currentPage).paths[String(tag)] = __internText(String(path));
}

// The path registered for a tag on this page; a registration made while no page existed (the
// app's global components) serves every page.
function __compPathFor(st, tag) {
  if (__hasOwn(st.paths, tag)) return st.paths[tag];
  if (__hasOwn(__orphanCompState.paths, tag)) return __orphanCompState.paths[tag];
  return undefined;
}

// One instance's data as JSON, field by field. A field's text is reused while its last setData
// and its value are the ones it was made from, so an unchanged instance costs a few lookups.
function __dataJson(inst) {
  var data = inst.data || {};
  var cache = inst.__jsonCache;
  var def = __componentDefs[inst.is];
  var pure = def && def.def && def.def.options && def.def.options.pureDataPattern;
  // An instance written out for the first time, with no field to leave out: the whole data in
  // one stringify, which writes the same text. The field texts are made on its next change.
  if (!cache && !(pure instanceof RegExp) && typeof data.toJSON !== 'function') {
    inst.__jsonCache = {};
    return JSON.stringify(data);
  }
  if (!cache) {
    cache = {};
    inst.__jsonCache = cache;
  }
  var setKeys = inst.__setKeys || {};
  var parts = [];
  var keys = Object.keys(data);
  for (var i = 0; i < keys.length; i++) {
    var k = keys[i];
    if (pure instanceof RegExp && pure.test(k)) continue;
    var v = data[k];
    var seq = setKeys[k] || 0;
    var c = __hasOwn(cache, k) ? cache[k] : null;
    var text;
    if (c && c.seq === seq && c.value === v) {
      text = c.text;
    } else {
      text = JSON.stringify(v);
      cache[k] = { seq: seq, value: v, text: text };
    }
    if (text === undefined) continue;
    parts.push(JSON.stringify(k) + ':' + text);
  }
  return '{' + parts.join(',') + '}';
}

function __compOptionsOf(inst) {
  var rec = __componentDefs[inst.is];
  if (!rec) return null;
  var o = (rec.def && rec.def.options) || {};
  var b = rec.merged.builtin || [];
  var has = function (n) { return b.indexOf(n) >= 0; };
  var opt = {
    multipleSlots: !!o.multipleSlots,
    virtualHost: !!o.virtualHost,
    dynamicSlots: !!o.dynamicSlots,
    formField: has('wx://form-field'),
    formFieldGroup: has('wx://form-field-group'),
    formFieldButton: has('wx://form-field-button'),
    __mergeHost: !!o.__mergeHost
  };
  for (var k in opt) if (opt[k]) return opt;
  return null;
}

// The page and its setData count when the engine last took the page's data text apart from
// the instances' ('split'): while both are the same, that text still stands.
var __splitTextPage = null;
var __splitTextSeq = -1;
// Each page's data text, kept with the data object and the page's own last setData it was made
// for: a page covered and shown again, whose data nothing set in between, is not written out
// again.
var __pageDataTexts = new WeakMap();

function __pageDataText(page) {
  if (!page) return '{}';
  var data = page.data || {};
  var seq = __pageLastSet.get(page) || 0;
  var kept = __pageDataTexts.get(page);
  if (kept !== undefined && kept.data === data && kept.seq === seq) return kept.text;
  var text = JSON.stringify(data);
  __pageDataTexts.set(page, { data: data, seq: seq, text: text });
  return text;
}

// The render data as one JSON text. `part` 'split' gives the page's data text and the
// instances' members apart, as "<page data>\n<members>" (JSON text holds no raw line break);
// 'instances' gives "\n<members>" alone while the page's data has not been set since the last
// split, and the split form otherwise. The engine puts the two together as the whole text is,
// so a reconciliation round that only made instances does not write the page's data again.
function __getRenderData(part) {
  var page = __currentPage;
  var split = part === 'split' || part === 'instances';
  var text = null;
  if (part !== 'instances' || page !== __splitTextPage || __pageSetSeq !== __splitTextSeq) {
    try {
      text = __pageDataText(page);
    } catch (e) {
      text = '{}';
      // Nothing known stands: the next request writes the page's data again.
      page = null;
    }
    if (split) {
      __splitTextPage = page;
      __splitTextSeq = __pageSetSeq;
    }
  }
  var st = __compStateOf(__currentPage);
  var members = '';
  if (st.order.length) {
    if (typeof st.joined !== 'string') st.joined = __joinInstances(st);
    else if (st.anyDirty) st.joined = __patchInstances(st);
    members = st.joined;
  }
  if (split) return (text === null ? '' : text) + '\n' + members;
  if (!members) return text;
  return text === '{}' ? '{' + members + '}' : text.slice(0, -1) + ',' + members + '}';
}

// An instance's piece: its key as JSON, a colon and its data. The key's text is kept with the
// tree, as the same keys come back with every render and every mount of the page.
function __pieceOf(st, key, inst) {
  var head = st.keyTexts.get(key);
  if (head === undefined) {
    head = JSON.stringify(key) + ':';
    st.keyTexts.set(key, head);
  }
  return head + __dataJson(inst);
}

// Pieces are joined in blocks of this many; the whole text is the blocks put together with
// "+", which the engine keeps as a rope rather than copying. A change then costs one block's
// join, not the whole page's.
var __PIECES_PER_BLOCK = 32;

function __joinBlock(st, b) {
  var from = b * __PIECES_PER_BLOCK;
  return st.pieceList.slice(from, from + __PIECES_PER_BLOCK).join(',');
}

function __blocksText(st) {
  var body = st.blocks.length ? st.blocks[0] : '';
  for (var b = 1; b < st.blocks.length; b++) body = body + ',' + st.blocks[b];
  return '"$comp":{' + body + '}' + st.coptText;
}

function __joinInstances(st) {
  // Keys no longer in use are let go once they outnumber those that are.
  if (!st.keyTexts || st.keyTexts.size > 2 * st.order.length + 64) st.keyTexts = new Map();
  var list = [];
  var index = new Map();
  var copt = [];
  var tagsDone = {};
  for (var i = 0; i < st.order.length; i++) {
    var key = st.order[i];
    var inst = st.map[key];
    if (!inst) continue;
    index.set(key, list.length);
    list.push(__pieceOf(st, key, inst));
    if (!__hasOwn(tagsDone, inst.__tag)) {
      tagsDone[inst.__tag] = true;
      var opt = __compOptionsOf(inst);
      if (opt) copt.push(JSON.stringify(inst.__tag) + ':' + JSON.stringify(opt));
    }
  }
  st.pieceList = list;
  st.pieceIndex = index;
  st.blocks = [];
  for (var b = 0; b * __PIECES_PER_BLOCK < list.length; b++) st.blocks.push(__joinBlock(st, b));
  st.coptText = copt.length ? ',"$copt":{' + copt.join(',') + '}' : '';
  st.dirty = {};
  st.anyDirty = false;
  return __blocksText(st);
}

function __patchInstances(st) {
  var keys = Object.keys(st.dirty);
  var stale = {};
  for (var i = 0; i < keys.length; i++) {
    var at = st.pieceIndex.get(keys[i]);
    var inst = st.map[keys[i]];
    if (at === undefined || !inst) return __joinInstances(st);
    st.pieceList[at] = __pieceOf(st, keys[i], inst);
    stale[Math.floor(at / __PIECES_PER_BLOCK)] = true;
  }
  var blocks = Object.keys(stale);
  for (var j = 0; j < blocks.length; j++) st.blocks[blocks[j]] = __joinBlock(st, Number(blocks[j]));
  st.dirty = {};
  st.anyDirty = false;
  return __blocksText(st);
}

// The component instance a template owner key names on the current page, or null.
function __ownerInstance(ownerKey) {
  if (!ownerKey) return null;
  var st = __compStateOf(__currentPage);
  if (__hasOwn(st.map, ownerKey)) return st.map[ownerKey];
  if (__hasOwn(__pageComponents, ownerKey)) return __componentInstances.get(__pageComponents[ownerKey]) || null;
  return null;
}

// A two-way field's typed text goes back to its data field, on the component that owns the
// field when there is one, else on the page.
function __modelWriteBack(field, value, ownerKey) {
  var target = __ownerInstance(ownerKey) || __currentPage;
  if (!target || typeof target.setData !== 'function') return false;
  var patch = {};
  patch[String(field)] = value;
  target.setData(patch);
  return true;
}

function __dispatchHandler(name, event, ownerKey) {
  __lastHandlerResult = undefined;
  name = String(name);
  if (name.indexOf('__gh:') === 0) {
    var parts = name.split('|');
    for (var p = parts.length - 1; p >= 0; p--) {
      var m = /^__gh:([^:]*):(.*)$/.exec(parts[p]);
      if (!m) continue;
      var gh = __ghInstances[m[1]];
      if (gh && typeof gh['_' + m[2]] === 'function') gh['_' + m[2]](event);
    }
    return true;
  }
  if (name.indexOf('__imgmenu:') === 0) {
    if (typeof __imageMenu === 'function') __imageMenu(name.slice(10), event);
    return true;
  }
  var target = __ownerInstance(ownerKey);
  if (target && typeof target[name] === 'function') {
    __lastHandlerResult = target[name](event);
    return true;
  }
  if (__currentPage && typeof __currentPage[name] === 'function') {
    __lastHandlerResult = __currentPage[name](event);
    return true;
  }
  var st = __compStateOf(__currentPage);
  for (var i = 0; i < st.order.length; i++) {
    var inst = st.map[st.order[i]];
    if (inst && typeof inst[name] === 'function') {
      __lastHandlerResult = inst[name](event);
      return true;
    }
  }
  return false;
}
