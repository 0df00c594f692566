// Selector queries, ScrollViewContext, snapshot nodes, wx.nextTick and intersection observers.
// Positions live in the engine's laid-out page, so this module only collects requests and
// hands them to the host; answers arrive on a later frame through the global resolvers below
// (__resolveSelectorQuery, __snapshotDone, __intersectionFire).

var __sqSeq = 0;
var __sqPending = {};
// ScrollViewContexts per page instance: a page that replaces another at the same stack depth
// (redirectTo) gets contexts of its own, whose writes reach its own scroll-views.
var __svCtxs = new WeakMap();
var __svCtxsNoPage = {};
var __snapSeq = 0;
var __snapTasks = {};

function __hostReq(kind, value) {
  if (typeof __native_host_request === 'function') __native_host_request(kind, JSON.stringify(value));
}

function __sqTopPage() {
  var pages = typeof getCurrentPages === 'function' ? getCurrentPages() : [];
  return pages.length ? pages[pages.length - 1] : null;
}

function __WxSelectorQuery() {
  this._queries = [];
  this._cbs = [];
}

function __WxNodesRef(query, selector, all, viewport) {
  this._query = query;
  this._selector = selector;
  this._all = all;
  this._viewport = viewport;
}

__WxNodesRef.prototype._add = function (fields, cb) {
  var q = this._query;
  q._queries.push({ selector: this._selector, all: this._all, viewport: this._viewport, fields: fields });
  q._cbs.push(typeof cb === 'function' ? cb : null);
  return q;
};
__WxNodesRef.prototype.boundingClientRect = function (cb) {
  return this._add({ id: true, dataset: true, rect: true, size: true }, cb);
};
__WxNodesRef.prototype.scrollOffset = function (cb) {
  return this._add({ id: true, dataset: true, scrollOffset: true }, cb);
};
__WxNodesRef.prototype.fields = function (fields, cb) {
  return this._add(fields === undefined || fields === null ? {} : fields, cb);
};
__WxNodesRef.prototype.node = function (cb) { return this._add({ node: true }, cb); };
__WxNodesRef.prototype.context = function (cb) { return this._add({ context: true }, cb); };

__WxSelectorQuery.prototype.in = function () { return this; };
__WxSelectorQuery.prototype.select = function (selector) {
  return new __WxNodesRef(this, String(selector), false, false);
};
__WxSelectorQuery.prototype.selectAll = function (selector) {
  return new __WxNodesRef(this, String(selector), true, false);
};
__WxSelectorQuery.prototype.selectViewport = function () {
  return new __WxNodesRef(this, '', false, true);
};
__WxSelectorQuery.prototype.exec = function (cb) {
  var id = ++__sqSeq;
  // The callback list itself: entries added after this exec are seen by its answer too.
  __sqPending[id] = { cbs: this._cbs, cb: typeof cb === 'function' ? cb : null };
  __hostReq('selectorQuery', { id: id, queries: this._queries });
  return this;
};

wx.createSelectorQuery = function () { return new __WxSelectorQuery(); };

wx.nextTick = function (fn) {
  if (typeof fn !== 'function') return;
  Promise.resolve().then(function () { fn(); });
};

function __builtinInstance(id, inst) {
  var page = typeof __currentPage === 'object' ? __currentPage : null;
  if (!page || typeof __compStateOf !== 'function') return null;
  var st = __compStateOf(page);
  if (inst !== undefined && inst !== null && st && st.map && st.map[inst]) return st.map[inst];
  if (!id || typeof __selectComponents !== 'function') return null;
  try { return __selectComponents(st, '', '#' + id, false); } catch (e) { return null; }
}

function __sqNode(d) {
  if (d && d.kind === 'canvas' && typeof __canvas2dNode === 'function') return __canvas2dNode(d);
  if (d && d.kind === 'scroll-view') return __scrollViewContext(d.id);
  if (d && d.kind === 'snapshot') return __snapshotNode(d.cid ? d.cid : d.id);
  return d ? __builtinInstance(d.id, d.inst) : null;
}

function __sqContext(d) {
  var make = function (name, withId) {
    if (typeof wx[name] !== 'function') return null;
    return withId ? wx[name](d.id) : wx[name]();
  };
  switch (d && d.kind) {
    case 'video': return make('createVideoContext', true);
    case 'canvas': return make('createCanvasContext', true);
    case 'map': return make('createMapContext', true);
    case 'live-player': return make('createLivePlayerContext', true);
    case 'camera': return make('createCameraContext', false);
    case 'live-pusher': return make('createLivePusherContext', false);
    case 'editor': {
      var inst = __builtinInstance(d.id);
      return inst && inst.__editorContext ? inst.__editorContext : null;
    }
    default: return null;
  }
}

function __sqObject(entry) {
  if (!entry || typeof entry !== 'object') return entry;
  var out = entry;
  var copy = function (from, leave) {
    var o = {};
    for (var k in from) if (k !== leave) o[k] = from[k];
    return o;
  };
  if ('__node' in out) {
    var node = __sqNode(out.__node);
    out = copy(out, '__node');
    out.node = node;
  }
  if ('__ctx' in out) {
    var ctx = __sqContext(out.__ctx);
    out = copy(out, '__ctx');
    out.context = ctx;
  }
  return out;
}

function __resolveSelectorQuery(id, results) {
  var batch = __sqPending[id];
  if (!batch) return;
  delete __sqPending[id];
  var list = (results || []).map(function (entry) {
    return Array.isArray(entry) ? entry.map(__sqObject) : __sqObject(entry);
  });
  for (var i = 0; i < batch.cbs.length; i++) {
    var cb = batch.cbs[i];
    if (!cb) continue;
    try { cb(list[i] === undefined ? null : list[i]); }
    catch (e) { console.error('SelectorQuery 回调出错', e); }
  }
  if (batch.cb) batch.cb(list);
}

var __svProps = [
  ['scrollEnabled', true], ['bounces', true], ['showScrollbar', true],
  ['pagingEnabled', false], ['fastDeceleration', false], ['decelerationDisabled', false]
];

function __makeScrollViewContext(id) {
  var send = function (op, extra) {
    var req = { id: id, op: op };
    if (extra) for (var k in extra) req[k] = extra[k];
    __hostReq('scrollView', req);
  };
  var ctx = {
    scrollTo: function (opt) {
      opt = opt || {};
      var extra = { animated: opt.animated !== false, duration: opt.duration === undefined ? 300 : opt.duration };
      if (opt.top !== undefined) extra.top = opt.top;
      if (opt.left !== undefined) extra.left = opt.left;
      send('scrollTo', extra);
    },
    scrollIntoView: function (selector, opt) {
      opt = opt || {};
      var offset = Number(opt.offset);
      send('scrollIntoView', {
        selector: String(selector), offset: offset ? offset : 0,
        alignment: opt.alignment ? opt.alignment : 'start', animated: opt.animated !== false
      });
    },
    triggerRefresh: function () { send('triggerRefresh'); },
    closeRefresh: function () { send('closeRefresh'); },
    triggerTwoLevel: function () { send('triggerTwoLevel'); },
    closeTwoLevel: function () { send('closeTwoLevel'); }
  };
  __svProps.forEach(function (p) {
    var value = p[1];
    Object.defineProperty(ctx, p[0], {
      enumerable: true,
      get: function () { return value; },
      set: function (v) {
        v = !!v;
        if (v === value) return;
        value = v;
        send('set', { key: p[0], value: v });
      }
    });
  });
  return ctx;
}

function __scrollViewContext(id) {
  var page = __sqTopPage();
  var map;
  if (page) {
    map = __svCtxs.get(page);
    if (!map) { map = {}; __svCtxs.set(page, map); }
  } else {
    map = __svCtxsNoPage;
  }
  var key = String(id);
  if (!Object.prototype.hasOwnProperty.call(map, key)) map[key] = __makeScrollViewContext(key);
  return map[key];
}

function __snapshotNode(cid) {
  return {
    takeSnapshot: function (options) {
      options = options || {};
      var seq = ++__snapSeq;
      __snapTasks[seq] = options;
      __hostReq('snapshot', {
        seq: seq, cid: String(cid),
        type: options.type === 'arraybuffer' ? 'arraybuffer' : 'file',
        format: options.format === 'rgba' ? 'rgba' : 'png'
      });
    }
  };
}

function __snapshotDone(seq, ok, result) {
  var options = __snapTasks[seq];
  if (!options) return;
  delete __snapTasks[seq];
  result = result || {};
  if (ok) {
    // The pixels wait in the binary side channel; the answer only names them.
    if (typeof result.binId === 'number' && typeof __native_bin_take === 'function') {
      result.data = __native_bin_take(4, result.binId);
      delete result.binId;
    }
    result.errMsg = 'takeSnapshot:ok';
  } else if (typeof result.errMsg !== 'string') {
    result.errMsg = 'takeSnapshot:fail';
  }
  var call = function (f) {
    if (typeof f !== 'function') return;
    try { f(result); } catch (e) { console.error('takeSnapshot 回调出错', e); }
  };
  call(ok ? options.success : options.fail);
  call(options.complete);
}

// Intersection observers. Each registration names the page instance that made it: the engine
// evaluates it only while that instance is on top, so a lower page of the same route never
// hears about the upper one's nodes.
var __ioSeq = 0;
var __ioCbs = {};
var __ioOwners = {};

function __WxIntersectionObserver(options) {
  this._options = options || {};
  this._rel = null;
  this._ids = [];
}

__WxIntersectionObserver.prototype.relativeTo = function (selector, margins) {
  this._rel = { selector: String(selector), margins: margins || {} };
  return this;
};
__WxIntersectionObserver.prototype.relativeToViewport = function (margins) {
  this._rel = { viewport: true, margins: margins || {} };
  return this;
};
__WxIntersectionObserver.prototype.observe = function (target, callback) {
  var o = this._options;
  var id = ++__ioSeq;
  var page = __sqTopPage();
  __ioCbs[id] = callback;
  if (page) __ioOwners[id] = page;
  this._ids.push(id);
  var thresholds = Array.isArray(o.thresholds) && o.thresholds.length ? o.thresholds.map(Number) : [0];
  var initial = Number(o.initialRatio);
  __hostReq('intersection', {
    op: 'observe', id: id, target: String(target),
    rel: this._rel || { viewport: true, margins: {} },
    thresholds: thresholds, initialRatio: initial === initial ? initial : 0,
    observeAll: !!o.observeAll,
    route: page ? String(page.route || '') : '',
    page: page && typeof page.__pageId === 'number' ? page.__pageId : 0
  });
};
__WxIntersectionObserver.prototype.disconnect = function () {
  this._ids.forEach(function (id) {
    delete __ioCbs[id];
    delete __ioOwners[id];
    __hostReq('intersection', { op: 'disconnect', id: id });
  });
  this._ids = [];
};

wx.createIntersectionObserver = function (component, options) {
  if (options === undefined && component
    && (component.thresholds || component.initialRatio !== undefined || component.observeAll !== undefined))
    options = component;
  return new __WxIntersectionObserver(options);
};

// Observers of unloaded pages are disconnected; the answer is the page instance on top, which
// is the only one whose observers run this frame, or 0 while the engine has yet to follow a
// route the script took (its page on screen is then not the script's top page).
function __ioTopPage() {
  var pages = typeof getCurrentPages === 'function' ? getCurrentPages() : [];
  if ((typeof __logicPopped === 'number' && __logicPopped > 0) || globalThis.__pendingNavigation) return 0;
  for (var id in __ioOwners) {
    if (pages.indexOf(__ioOwners[id]) >= 0) continue;
    delete __ioCbs[id];
    delete __ioOwners[id];
    __hostReq('intersection', { op: 'disconnect', id: Number(id) });
  }
  var top = pages.length ? pages[pages.length - 1] : null;
  return top && typeof top.__pageId === 'number' ? top.__pageId : 0;
}

function __intersectionFire(id, entry) {
  var owner = __ioOwners[id];
  if (owner) {
    var pages = typeof getCurrentPages === 'function' ? getCurrentPages() : [];
    if (pages.indexOf(owner) < 0) {
      delete __ioCbs[id];
      delete __ioOwners[id];
      __hostReq('intersection', { op: 'disconnect', id: id });
      return;
    }
  }
  var cb = __ioCbs[id];
  if (typeof cb !== 'function') return;
  try { cb(entry); } catch (e) { console.error('IntersectionObserver 回调出错', e); }
}
