// Behavior and Component: component definitions, their merged behaviours, instances, their
// lifetimes and triggerEvent.
var __LIFETIME_NAMES = ['created', 'attached', 'ready', 'moved', 'detached'];
// Properties, data and methods of a later source replace an earlier one's; lifetimes, page
// lifetimes and observers of one name all run, so a behaviour's attached still runs when the
// component has its own.
var __OVERRIDDEN_MAPS = ['properties', 'data', 'methods'];
var __CHAINED_MAPS = ['observers', 'lifetimes', 'pageLifetimes'];

function Behavior(def) { return def && typeof def === 'object' ? def : {}; }

// Depth-first: a behaviour's own behaviours come before it, and the definition itself last.
function __mergeBehaviors(def) {
  var merged = { properties: {}, data: {}, methods: {}, observers: {}, lifetimes: {}, pageLifetimes: {} };
  var chains = { observers: {}, lifetimes: {}, pageLifetimes: {} };
  var depth = 0;
  // A behaviour reached along two paths adds its functions once, where it is first met.
  function chain(map, name, fn) {
    if (typeof fn !== 'function') return;
    var lists = chains[map];
    if (!__hasOwn(lists, name)) __putOwn(lists, name, []);
    if (lists[name].indexOf(fn) < 0) lists[name].push(fn);
  }
  function mergeOne(src) {
    if (typeof src === 'string') {
      if (!merged.builtin) merged.builtin = [];
      if (merged.builtin.indexOf(src) < 0) merged.builtin.push(src);
      if (src === 'wx://form-field') {
        if (!__hasOwn(merged.properties, 'name')) merged.properties.name = { type: String, value: '' };
        if (!__hasOwn(merged.properties, 'value')) merged.properties.value = { type: null, value: null };
      }
      return;
    }
    if (!src || typeof src !== 'object' || depth > 32) return;
    depth++;
    if (Array.isArray(src.behaviors)) src.behaviors.forEach(mergeOne);
    depth--;
    var i, j, m, keys;
    for (i = 0; i < __OVERRIDDEN_MAPS.length; i++) {
      m = src[__OVERRIDDEN_MAPS[i]];
      if (!m || typeof m !== 'object') continue;
      keys = Object.keys(m);
      for (j = 0; j < keys.length; j++) __putOwn(merged[__OVERRIDDEN_MAPS[i]], keys[j], m[keys[j]]);
    }
    for (i = 0; i < __CHAINED_MAPS.length; i++) {
      m = src[__CHAINED_MAPS[i]];
      if (!m || typeof m !== 'object') continue;
      keys = Object.keys(m);
      for (j = 0; j < keys.length; j++) chain(__CHAINED_MAPS[i], keys[j], m[keys[j]]);
    }
    // A top-level lifetime counts only where the source's lifetimes lack one of that name.
    var lt = src.lifetimes && typeof src.lifetimes === 'object' ? src.lifetimes : null;
    for (var l = 0; l < __LIFETIME_NAMES.length; l++) {
      var n = __LIFETIME_NAMES[l];
      if (lt && typeof lt[n] === 'function') continue;
      chain('lifetimes', n, src[n]);
    }
  }
  mergeOne(def);
  for (var c = 0; c < __CHAINED_MAPS.length; c++) {
    var map = __CHAINED_MAPS[c];
    var names = Object.keys(chains[map]);
    for (var k = 0; k < names.length; k++) {
      var list = chains[map][names[k]];
      __putOwn(merged[map], names[k], list.length === 1 ? list[0] : __chainedCall(map, names[k], list));
    }
  }
  return merged;
}

// One function that runs the list in order; a throw is reported and the rest still run, as
// when each is called alone.
function __chainedCall(map, name, list) {
  var label = map === 'observers' ? '[observers] ' + name + ': ' : '[Component.' + name + '] ';
  return function () {
    for (var i = 0; i < list.length; i++) {
      try { list[i].apply(this, arguments); } catch (e) { __print(label + __errText(e)); }
    }
  };
}

function __simpleDefault(spec) {
  if (spec === undefined || spec === null) return null;
  if (spec === String) return '';
  if (spec === Number) return 0;
  if (spec === Boolean) return false;
  if (spec === Array) return [];
  if (spec === Object) return null;
  if (typeof spec === 'object') {
    if (spec.value !== undefined) return spec.value;
    return __simpleDefault(spec.type === undefined ? null : spec.type);
  }
  return null;
}

function __flattenForPage(def, merged) {
  var flat = {};
  var keys = Object.keys(def);
  for (var i = 0; i < keys.length; i++) {
    var k = keys[i];
    if (k === 'methods' || k === 'lifetimes' || k === 'pageLifetimes' || k === 'behaviors') continue;
    flat[k] = def[k];
  }
  var methods = merged.methods;
  Object.keys(methods).forEach(function (m) { if (!__hasOwn(flat, m)) flat[m] = methods[m]; });
  var data = flat.data && typeof flat.data === 'object' ? flat.data : {};
  Object.keys(merged.data).forEach(function (d) { if (!__hasOwn(data, d)) data[d] = merged.data[d]; });
  Object.keys(merged.properties).forEach(function (p) {
    if (!__hasOwn(data, p)) data[p] = __simpleDefault(merged.properties[p]);
  });
  flat.data = data;
  var lt = merged.lifetimes;
  if (typeof lt.attached === 'function' && !flat.onLoad) flat.__attached = lt.attached;
  if (typeof lt.ready === 'function' && !flat.onReady) flat.onReady = lt.ready;
  return flat;
}

function Component(def) {
  def = def && typeof def === 'object' ? def : {};
  var path = __pendingComponentPath || '__comp_' + (++__componentSeq);
  var merged = __mergeBehaviors(def);
  __componentDefs[path] = { def: def, merged: merged };
  if (__pendingRoute && !__pendingPageCreated && !__pendingComponentPath) __pageFromComponent(def, merged);
  return def;
}

function __pageFromComponent(def, merged) {
  var page = Page(__flattenForPage(def, merged));
  var props = {};
  Object.keys(merged.properties).forEach(function (p) { props[p] = __simpleDefault(merged.properties[p]); });
  page.properties = props;
  page.is = __pendingRoute;
  if (typeof page.triggerEvent !== 'function') page.triggerEvent = function () {};
  if (typeof page.getRelationNodes !== 'function') page.getRelationNodes = function () { return []; };
  if (typeof page.selectOwnerComponent !== 'function') page.selectOwnerComponent = function () { return null; };
  var calls = [def.created, def.lifetimes && def.lifetimes.created, def.attached, def.lifetimes && def.lifetimes.attached];
  for (var i = 0; i < calls.length; i++) {
    if (typeof calls[i] !== 'function') continue;
    try { calls[i].call(page); } catch (e) { console.error(e); }
  }
}

function __runLifetime(inst, name) {
  var rec = __componentDefs[inst.is];
  var fn = rec && rec.merged.lifetimes[name];
  if (typeof fn !== 'function') return;
  try { fn.call(inst); } catch (e) { __print('[Component.' + name + '] ' + __errText(e)); }
}

// tree, when given, is the instance's tree and place.tree is not read: the engine's
// occurrences serve as places as they are.
function __applyPlace(inst, place, tree) {
  if (!place) {
    inst.__key = '';
    inst.__tag = '';
    inst.__ownerKey = '';
    inst.__hostId = '';
    inst.__hostClass = '';
    inst.dataset = {};
    inst.__events = {};
    inst.__chain = null;
    return;
  }
  // Strings as they come; anything else through String(), which the engine rarely sends.
  var key = place.key;
  var tag = place.tag;
  var owner = place.owner;
  var hostId = place.id;
  var hostClass = place['class'];
  inst.__key = typeof key === 'string' ? key : key === undefined ? '' : String(key);
  inst.__tag = typeof tag === 'string' ? tag : tag === undefined ? '' : String(tag);
  inst.__ownerKey = typeof owner === 'string' ? owner : owner === undefined || owner === null ? '' : String(owner);
  var within = tree !== undefined ? tree : place.tree;
  if (within) inst.__tree = within;
  inst.__hostId = typeof hostId === 'string' ? hostId : hostId === undefined || hostId === null ? '' : String(hostId);
  inst.__hostClass = typeof hostClass === 'string' ? hostClass : hostClass === undefined || hostClass === null ? '' : String(hostClass);
  inst.dataset = __coerceDataset(place.dataset);
  inst.__events = place.events && typeof place.events === 'object' ? place.events : {};
  inst.__chain = Array.isArray(place.chain) ? place.chain : null;
}

// The member names of a definition's merged maps, listed once per definition (the maps are
// made when the definition is and never change), as its property specs are.
function __keysOf(rec) {
  if (!rec.keys) {
    var merged = rec.merged;
    rec.keys = { props: Object.keys(merged.properties), data: Object.keys(merged.data), methods: Object.keys(merged.methods) };
  }
  return rec.keys;
}

// The members every instance has but few use, shared on the instances' prototype: each is
// made for an instance on its first read (bound to it, as a plain function of its own) or
// taken as its own when assigned, so a mount makes none of them.
var __instanceMemberMakers = {
  setData: function (inst) { return function (d, cb) { __compSetData(inst, d, cb); }; },
  triggerEvent: function (inst) {
    return function (name, detail, options) { __triggerEvent(inst, name, detail, options); };
  },
  selectComponent: function (inst) {
    return function (sel) { return __selectComponents(inst.__tree || __compStateOf(__currentPage), inst.__key, sel, false); };
  },
  selectAllComponents: function (inst) {
    return function (sel) { return __selectComponents(inst.__tree || __compStateOf(__currentPage), inst.__key, sel, true); };
  },
  selectOwnerComponent: function (inst) { return function () { return __ownerOf(inst); }; },
  // Relations between components are not kept: a component asking for its linked nodes finds
  // none, as a page written as a component does.
  getRelationNodes: function () { return function () { return []; }; },
  createSelectorQuery: function (inst) {
    return function () { return __wxHas('createSelectorQuery') ? wx.createSelectorQuery().in(inst) : null; };
  },
  createIntersectionObserver: function (inst) {
    return function (options) {
      return __wxHas('createIntersectionObserver') ? wx.createIntersectionObserver(inst, options) : null;
    };
  }
};

function __ownMember(o, name, v) {
  Object.defineProperty(o, name, { value: v, writable: true, enumerable: true, configurable: true });
}

function __lazyMember(name, make) {
  return {
    get: function () {
      // Read on the shared prototype itself: nothing, and the accessor stays for the instances.
      if (this === __instanceProtoMade) return undefined;
      var f = make(this);
      __ownMember(this, name, f);
      return f;
    },
    set: function (v) { __ownMember(this, name, v); },
    configurable: true
  };
}

var __instanceProtoMade = null;

// An instance with all its own members in place from the start, in the order they are
// written, so every instance has one shape and its slots are allocated once.
function __ComponentInstance(path, id, data, observers) {
  this.is = path;
  this.id = id;
  this.data = data;
  this.properties = data;
  this.__isComponent = true;
  this.__observers = observers;
  // Without a prototype: a property name is a key like any other, and `in` needs no call.
  this.__rawProps = Object.create(null);
  this.__rawPrims = Object.create(null);
  this.__key = '';
  this.__tag = '';
  this.__ownerKey = '';
  this.__hostId = '';
  this.__hostClass = '';
  this.dataset = null;
  this.__events = null;
  this.__chain = null;
  this.__setKeys = null;
}

// Made on the first instance, once the shared members of the page extensions are in place.
function __instanceProto() {
  if (__instanceProtoMade) return __instanceProtoMade;
  var base = typeof __componentInstanceProto === 'object' ? __componentInstanceProto : Object.prototype;
  var members = {};
  var names = Object.keys(__instanceMemberMakers);
  for (var i = 0; i < names.length; i++) members[names[i]] = __lazyMember(names[i], __instanceMemberMakers[names[i]]);
  __instanceProtoMade = Object.create(base, members);
  __ComponentInstance.prototype = __instanceProtoMade;
  return __instanceProtoMade;
}

// What every instance of a definition starts from, gathered once per definition: its
// property specs in order, its data members and their values, its observers.
function __planOf(rec) {
  if (rec.plan) return rec.plan;
  var keys = __keysOf(rec);
  var specs = __specsOf(rec);
  var makers = [];
  for (var i = 0; i < keys.props.length; i++) makers.push(specs[keys.props[i]]);
  // A property whose default is the same primitive every time is given it without a call.
  var fixed = [];
  for (var f = 0; f < makers.length; f++) fixed.push(makers[f].fixed);
  var values = [];
  for (var j = 0; j < keys.data.length; j++) values.push(rec.merged.data[keys.data[j]]);
  rec.plan = {
    props: keys.props, specs: makers, fixed: fixed, data: keys.data, values: values, methods: keys.methods,
    observers: __observersOf(rec)
  };
  return rec.plan;
}

function __createComponentInstance(path, initialProps, place, tree) {
  if (typeof path !== 'string') path = String(path);
  var rec = __hasOwn(__componentDefs, path) ? __componentDefs[path] : null;
  if (!rec) return null;
  var merged = rec.merged;
  var plan = __planOf(rec);
  var id = '__ci_' + (++__componentSeq);
  var data = {};
  var props = plan.props;
  var fixed = plan.fixed;
  for (var i = 0; i < props.length; i++) {
    var p = props[i];
    var pv = fixed[i];
    if (pv === __NO_FIXED_DEFAULT) pv = plan.specs[i].make();
    if (p !== '__proto__') data[p] = pv;
    else __putOwn(data, p, pv);
  }
  var names = plan.data;
  for (var j = 0; j < names.length; j++) {
    var d = names[j];
    var v = plan.values[j];
    if (v !== null && typeof v === 'object') v = __deepCopy(v, 0);
    if (d !== '__proto__') data[d] = v;
    else __putOwn(data, d, v);
  }
  if (!__instanceProtoMade) __instanceProto();
  var inst = new __ComponentInstance(path, id, data, plan.observers);
  __applyPlace(inst, place, tree);
  if (typeof __decorateComponent === 'function') __decorateComponent(inst);
  var methods = plan.methods;
  for (var m = 0; m < methods.length; m++) {
    var fn = merged.methods[methods[m]];
    if (typeof fn === 'function') inst[methods[m]] = fn.bind(inst);
  }
  __componentInstances.set(id, inst);
  if (inst.__tree && inst.__key) {
    inst.__tree.map[inst.__key] = inst;
  }
  __treeVersion++;
  // __runLifetime only where the definition has the lifetime: most have few.
  var lt = merged.lifetimes;
  if (typeof lt.created === 'function') __runLifetime(inst, 'created');
  if (initialProps && typeof initialProps === 'object') __compApplyProps(inst, initialProps);
  if (typeof lt.attached === 'function' || __componentDefs[inst.is] !== rec) __runLifetime(inst, 'attached');
  if (typeof lt.ready === 'function' || __componentDefs[inst.is] !== rec) __runLifetime(inst, 'ready');
  return inst;
}

function __detachComponentInstance(id) {
  var key = typeof id === 'string' ? id : String(id);
  var inst = __componentInstances.get(key);
  if (!inst) return false;
  __runLifetime(inst, 'detached');
  var tree = inst.__tree;
  if (tree && inst.__key && tree.map[inst.__key] === inst) delete tree.map[inst.__key];
  __unregisterComponentInstance(key, inst);
  return true;
}

// Takes an instance out of the registry (under `key`, its id as text) and out of the gesture
// hosts; false when it was not registered.
function __unregisterComponentInstance(key, inst) {
  if (!__componentInstances.delete(key)) return false;
  __treeVersion++;
  for (var uid in __ghInstances) {
    if (__hasOwn(__ghInstances, uid) && __ghInstances[uid] === inst) delete __ghInstances[uid];
  }
  return true;
}

function __moveComponentInstance(id) {
  var inst = __componentInstances.get(typeof id === 'string' ? id : String(id));
  if (!inst) return false;
  __runLifetime(inst, 'moved');
  return true;
}

function __ownerOf(inst) {
  var tree = inst.__tree;
  if (inst.__ownerKey && tree && __hasOwn(tree.map, inst.__ownerKey)) return tree.map[inst.__ownerKey];
  if (tree && tree.page) return tree.page;
  return __currentPage;
}

function __bindingFrame(inst, name) {
  var ev = {};
  if (inst.__events && __hasOwn(inst.__events, name)) ev[name] = inst.__events[name];
  else if (__hasOwn(__componentEventHandlers, inst.id + ':' + name)) ev[name] = [[__componentEventHandlers[inst.id + ':' + name], 'b']];
  return { id: inst.__hostId || '', dataset: inst.dataset || {}, ev: ev };
}

function __triggerEvent(inst, name, detail, options) {
  name = String(name);
  options = options || {};
  if (detail === undefined) detail = {};
  // Build the path from the instance outwards: each level's frames, with their owner.
  var path = [];
  var level = inst;
  for (var depth = 0; level && depth < 32; depth++) {
    var frames = level.__chain && level.__chain.length ? level.__chain : [__bindingFrame(level, name)];
    var owner = __ownerOf(level);
    var target = { id: frames[0].id === undefined ? '' : frames[0].id, dataset: __coerceDataset(frames[0].dataset) };
    var taken = options.bubbles ? frames : frames.slice(0, 1);
    for (var f = 0; f < taken.length; f++) path.push({ frame: taken[f], owner: owner, target: target });
    if (!options.composed || !owner || !owner.__isComponent) break;
    level = owner;
  }
  var mutDone = false;
  var stopped = false;
  function run(step, flags) {
    var list = step.frame.ev && step.frame.ev[name];
    if (!Array.isArray(list)) return false;
    var stop = false;
    for (var i = 0; i < list.length; i++) {
      var b = list[i];
      if (!Array.isArray(b) || flags.indexOf(b[1]) < 0) continue;
      if (b[1] === 'm') {
        if (mutDone) continue;
        mutDone = true;
      }
      if (b[1] === 'c' || b[1] === 'X') stop = true;
      var handler = String(b[0]);
      var host = step.owner;
      if (!host || typeof host[handler] !== 'function') {
        __print('[triggerEvent] ' + name + ': 使用方没有方法 ' + handler);
        continue;
      }
      var event = {
        type: name, timeStamp: Date.now(), detail: detail, target: step.target,
        currentTarget: { id: step.frame.id === undefined ? '' : step.frame.id, dataset: __coerceDataset(step.frame.dataset) },
        mark: {}, touches: [], changedTouches: []
      };
      try { host[handler](event); } catch (e) { __print('[triggerEvent] ' + handler + ': ' + __errText(e)); }
    }
    return stop;
  }
  if (options.capturePhase) {
    for (var c = path.length - 1; c >= 0 && !stopped; c--) stopped = run(path[c], ['C', 'X']);
  }
  for (var b = 0; b < path.length && !stopped; b++) {
    var flags = !options.capturePhase && b === 0 ? ['C', 'X', 'b', 'c', 'm'] : ['b', 'c', 'm'];
    stopped = run(path[b], flags);
  }
}
