// A gesture handler of kind __KIND__: its touch bindings merge into its single child and reach
// it through "__gh:" handler names. Every handler that sees the same touchstart joins one arena
// for that touch sequence; the arena advances once per move, release or cancel, however many
// handlers hear the event, and decides which of them are recognised.
var __ghArenaOf = function () {
  if (!globalThis.__ghArena) {
    globalThis.__ghArena = {
      stamp: null, members: [], steps: {},
      // Double taps span two touch sequences: the last qualifying release per handler uid.
      lastTap: {}
    };
  }
  return globalThis.__ghArena;
};

// Kinds recognised before the permissive ones when several recognise in the same step.
var __ghSpecific = {
  'tap-gesture-handler': true, 'double-tap-gesture-handler': true,
  'long-press-gesture-handler': true, 'horizontal-drag-gesture-handler': true,
  'vertical-drag-gesture-handler': true, 'force-press-gesture-handler': true
};
// Kinds that announce themselves (state 0) at the press.
var __ghAnnounced = {
  'pan-gesture-handler': true, 'horizontal-drag-gesture-handler': true,
  'vertical-drag-gesture-handler': true, 'long-press-gesture-handler': true
};
var __ghSlop = 4;
var __ghPanDistance = 8;
var __ghLongPressMs = 500;
var __ghDoubleTapMs = 300;
var __ghVelocityWindowMs = 100;

function __ghPoint(e) {
  var t = (e && e.changedTouches && e.changedTouches[0]) || (e && e.touches && e.touches[0]) || {};
  var x = Number(t.pageX !== undefined ? t.pageX : t.clientX);
  var y = Number(t.pageY !== undefined ? t.pageY : t.clientY);
  return { x: isFinite(x) ? x : 0, y: isFinite(y) ? y : 0, t: Number(e && e.timeStamp) || 0 };
}

function __ghVelocity(samples) {
  if (samples.length < 2) return { x: 0, y: 0 };
  var last = samples[samples.length - 1];
  var first = null;
  for (var i = 0; i < samples.length; i++) {
    if (last.t - samples[i].t <= __ghVelocityWindowMs) { first = samples[i]; break; }
  }
  if (!first || first === last || last.t <= first.t) return { x: 0, y: 0 };
  var dt = last.t - first.t;
  return { x: (last.x - first.x) * 1000 / dt, y: (last.y - first.y) * 1000 / dt };
}

function __ghSimultaneous(a, b) {
  var la = a.data.simultaneousHandlers || [], lb = b.data.simultaneousHandlers || [];
  return (b.data.tag !== '' && la.indexOf(b.data.tag) >= 0)
    || (a.data.tag !== '' && lb.indexOf(a.data.tag) >= 0);
}

// Asks the owner's method named by a property; an absent method answers undefined.
function __ghAsk(inst, prop, arg) {
  var name = inst.data[prop];
  if (!name) return undefined;
  var owner = typeof inst.selectOwnerComponent === 'function' ? inst.selectOwnerComponent() : null;
  if (!owner || typeof owner[name] !== 'function') return undefined;
  return owner[name](arg);
}

Component({
  options: { virtualHost: true },
  properties: {
    onGestureEvent: { type: String, value: '' },
    shouldResponseOnMove: { type: String, value: '' },
    shouldAcceptGesture: { type: String, value: '' },
    tag: { type: String, value: '' },
    simultaneousHandlers: { type: Array, value: [] },
    nativeView: { type: String, value: '' }
  },
  data: { __uid: '', kind: '__KIND__' },
  lifetimes: {
    attached: function () {
      __ghInstances[this.id] = this;
      this.setData({ __uid: this.id });
    },
    detached: function () {
      delete __ghInstances[this.id];
      this._reset();
    }
  },
  methods: {
    _touchstart: function (e) {
      var arena = __ghArenaOf();
      var p = __ghPoint(e);
      if (arena.stamp !== p.t) {
        arena.members.forEach(function (m) { m._reset(); });
        arena.stamp = p.t;
        arena.members = [];
        arena.steps = {};
        globalThis.__ghNativeBlock = false;
        globalThis.__ghNativeReject = false;
      }
      if (arena.members.indexOf(this) >= 0) return;
      arena.members.push(this);
      this._g = { phase: 'possible', start: p, last: p, samples: [p], announced: false,
        timer: null };
      if (__ghAnnounced[this.data.kind]) this._emit(0, p);
      if (this.data.kind === 'long-press-gesture-handler') {
        var self = this;
        this._g.timer = setTimeout(function () {
          if (!self._g || self._g.phase !== 'possible') return;
          self._g.timer = null;
          __ghArenaOf().advance('timer', [self], self._g.last, 'timer');
        }, __ghLongPressMs);
      }
    },
    _touchmove: function (e) { this._step('move', e); },
    _touchend: function (e) { this._step('end', e); },
    _touchcancel: function (e) { this._step('cancel', e); },

    _step: function (type, e) {
      var arena = __ghArenaOf();
      if (!this._g || arena.members.indexOf(this) < 0) return;
      var p = __ghPoint(e);
      var key = type + ':' + p.t + ':' + p.x + ':' + p.y;
      if (arena.steps[key]) return;
      arena.steps[key] = true;
      __ghAdvance(arena, type, p);
    },

    // What this step means to this handler: 'recognise', 'fail' or nothing.
    _judge: function (type, p) {
      var g = this._g;
      var kind = this.data.kind;
      var dx = Math.abs(p.x - g.start.x), dy = Math.abs(p.y - g.start.y);
      if (type === 'cancel') return 'fail';
      if (type === 'timer') return kind === 'long-press-gesture-handler' ? 'recognise' : null;
      if (type === 'move') {
        g.moved = g.moved || dx > __ghSlop || dy > __ghSlop;
        switch (kind) {
        case 'tap-gesture-handler':
        case 'double-tap-gesture-handler':
        case 'long-press-gesture-handler':
          return dx > __ghSlop || dy > __ghSlop ? 'fail' : null;
        case 'horizontal-drag-gesture-handler':
          if (dx >= __ghSlop && dx > dy) return 'recognise';
          return dy >= __ghSlop ? 'fail' : null;
        case 'vertical-drag-gesture-handler':
          if (dy >= __ghSlop && dy >= dx) return 'recognise';
          return dx >= __ghSlop ? 'fail' : null;
        case 'force-press-gesture-handler':
          return dx > 0 || dy > 0 ? 'fail' : null;
        default:
          return Math.sqrt(dx * dx + dy * dy) >= __ghPanDistance ? 'recognise' : null;
        }
      }
      // The release.
      if (kind === 'tap-gesture-handler') return g.moved ? 'fail' : 'recognise';
      if (kind === 'double-tap-gesture-handler') {
        if (g.moved) return 'fail';
        var arena = __ghArenaOf();
        var before = arena.lastTap[this.id];
        if (before !== undefined && p.t - before <= __ghDoubleTapMs) {
          delete arena.lastTap[this.id];
          return 'recognise';
        }
        arena.lastTap[this.id] = p.t;
        return 'fail';
      }
      return 'fail';
    },

    _emit: function (state, p) {
      var g = this._g;
      if (state === 0 || state === 1 || state === 2) g.announced = true;
      var v = state === 3 ? __ghVelocity(g.samples) : state === 2 ? __ghVelocity(g.samples)
        : { x: 0, y: 0 };
      var live = state !== 3 && state !== 4;
      var dX = p.x - g.last.x, dY = p.y - g.last.y;
      var ev = {
        state: state, absoluteX: p.x, absoluteY: p.y, deltaX: dX, deltaY: dY,
        translationX: p.x - g.start.x, translationY: p.y - g.start.y,
        velocityX: v.x, velocityY: v.y, focalX: p.x, focalY: p.y,
        focalDeltaX: dX, focalDeltaY: dY, scale: 1, horizontalScale: 1, verticalScale: 1,
        rotation: 0, pressure: 0, pointerCount: live ? 1 : 0
      };
      __ghAsk(this, 'onGestureEvent', ev);
    },

    _fail: function (p) {
      var g = this._g;
      if (!g || g.phase === 'failed' || g.phase === 'ended') return;
      var wasLive = g.announced;
      g.phase = 'failed';
      if (g.timer) { clearTimeout(g.timer); g.timer = null; }
      if (wasLive) this._emit(4, p);
    },

    _reset: function () {
      if (this._g && this._g.timer) clearTimeout(this._g.timer);
      this._g = null;
    }
  }
});

// One step of the arena: every live member, innermost first, says whether this step recognises
// or fails it; the candidates are then accepted in order (specific kinds first), and the active
// handlers report the step.
function __ghAdvance(arena, type, p) {
  var members = arena.members.slice().reverse();
  var ending = type === 'end' || type === 'cancel';
  members.forEach(function (m) {
    if (!m._g) return;
    if (type !== 'timer') {
      m._g.samples.push(p);
      while (m._g.samples.length > 2 && p.t - m._g.samples[0].t > __ghVelocityWindowMs)
        m._g.samples.shift();
    }
  });
  // A handler whose owner declines this move neither judges nor reports it; for a handler
  // observing a native container the host also holds the container still for this move.
  var ignored = [];
  var blockNative = false;
  var candidates = [];
  members.forEach(function (m) {
    var g = m._g;
    if (!g || g.phase === 'failed' || g.phase === 'ended') return;
    if (type === 'move' && __ghAsk(m, 'shouldResponseOnMove', null) === false) {
      ignored.push(m);
      if (m.data.nativeView) blockNative = true;
      return;
    }
    if (g.phase === 'active') return;
    var verdict = m._judge(type, p);
    if (verdict === 'fail') m._fail(p);
    else if (verdict === 'recognise') candidates.push(m);
  });
  if (type === 'move') globalThis.__ghNativeBlock = blockNative;
  candidates.sort(function (a, b) {
    var sa = __ghSpecific[a.data.kind] ? 0 : 1, sb = __ghSpecific[b.data.kind] ? 0 : 1;
    return sa - sb;
  });
  var fresh = [];
  candidates.forEach(function (c) {
    if (!c._g || c._g.phase !== 'possible') return;
    var blocked = members.some(function (m) {
      return m !== c && m._g && m._g.phase === 'active' && !__ghSimultaneous(m, c);
    });
    if (blocked) { c._fail(p); return; }
    if (__ghAsk(c, 'shouldAcceptGesture', null) === false) {
      if (c.data.nativeView) globalThis.__ghNativeReject = true;
      c._fail(p);
      return;
    }
    c._g.phase = 'active';
    fresh.push(c);
    members.forEach(function (m) {
      if (m !== c && m._g && m._g.phase === 'possible' && !__ghSimultaneous(m, c)) m._fail(p);
    });
  });
  // Report: the newly recognised begin (a tap is reported once, a double tap ends at once),
  // the active ones move on or end.
  members.forEach(function (m) {
    var g = m._g;
    if (!g || g.phase !== 'active') return;
    var kind = m.data.kind;
    if (fresh.indexOf(m) >= 0) {
      if (kind === 'tap-gesture-handler') { m._emit(1, p); g.phase = 'ended'; }
      else if (kind === 'double-tap-gesture-handler') { m._emit(3, p); g.phase = 'ended'; }
      else m._emit(1, p);
    } else if (type === 'move') {
      if (ignored.indexOf(m) >= 0) return;
      m._emit(2, p);
    } else if (type === 'end') {
      m._emit(3, p);
      g.phase = 'ended';
    } else if (type === 'cancel') {
      m._fail(p);
    }
    g.last = p;
  });
  members.forEach(function (m) { if (m._g && m._g.phase !== 'active') m._g.last = p; });
  if (ending) {
    // Handlers announced at the press that never got recognised have failed now.
    members.forEach(function (m) { if (m._g && m._g.phase === 'possible') m._fail(p); });
    members.forEach(function (m) { m._reset(); });
    arena.members = [];
    arena.steps = {};
    arena.stamp = null;
  }
}
__ghArenaOf().advance = function (type, _who, p) { __ghAdvance(__ghArenaOf(), type, p); };
