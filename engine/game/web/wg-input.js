// The page's input: DOM touches, mouse, wheel and keys turned into the mini-game input events
// (at most ten fingers; touches on the system overlays never reach the game).
(function () {
  var g = window;
  var slots = [];
  var lastTouchEnd = -1e9;
  var lastMouse = null;

  function input(kind, obj) {
    if (typeof g.__gameInput === 'function') g.__gameInput(kind, JSON.stringify(obj));
  }
  function touchOf(s) {
    return { identifier: s.game, screenX: s.x, screenY: s.y, clientX: s.x, clientY: s.y,
      pageX: s.x, pageY: s.y, force: s.force };
  }
  function onOverlay(target) {
    for (var n = target; n && n.nodeType === 1; n = n.parentNode) {
      if (n.classList && n.classList.contains('__wg_overlay')) return true;
    }
    return false;
  }
  function freeId() {
    for (var id = 0; ; id++) {
      if (!slots.some(function (s) { return s.game === id; })) return id;
    }
  }
  function find(domId) {
    for (var i = 0; i < slots.length; i++) if (slots[i].dom === domId) return slots[i];
    return null;
  }
  function update(s, t, forceDefault) {
    s.x = t.clientX;
    s.y = t.clientY;
    var f = typeof t.force === 'number' ? t.force : forceDefault;
    s.force = Math.min(1, Math.max(0, f || 0));
  }
  function send(kind, changed, ts) {
    if (!changed.length) return;
    input(kind, { touches: slots.map(touchOf), changedTouches: changed.map(touchOf), timeStamp: ts });
  }

  function onTouch(ev) {
    var kind = ev.type;
    var changed = [];
    var list = ev.changedTouches;
    for (var i = 0; i < list.length; i++) {
      var t = list[i];
      var s = find(t.identifier);
      if (kind === 'touchstart') {
        if (s || slots.length >= 10 || onOverlay(t.target)) continue;
        s = { dom: t.identifier, game: freeId(), x: 0, y: 0, force: 0 };
        update(s, t, 0);
        slots.push(s);
        changed.push(s);
      } else if (s) {
        update(s, t, 0);
        changed.push(s);
        if (kind === 'touchend' || kind === 'touchcancel') slots.splice(slots.indexOf(s), 1);
      }
    }
    if (kind === 'touchend') lastTouchEnd = performance.now();
    send(kind, changed, performance.now());
  }
  ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (k) {
    document.addEventListener(k, onTouch, { capture: true, passive: true });
    g.addEventListener(k, function (ev) { if (ev.cancelable) ev.preventDefault(); }, { passive: false });
  });

  g.__wgCancelTouches = function () {
    if (!slots.length) return;
    var all = slots.slice();
    slots = [];
    send('touchcancel', all, performance.now());
  };

  function mouseIgnored() { return performance.now() - lastTouchEnd < 800; }
  function mouseFinger(kind, ev) {
    var s = find('mouse');
    if (kind === 'touchstart') {
      if (s || slots.length >= 10 || onOverlay(ev.target)) return;
      s = { dom: 'mouse', game: freeId(), x: 0, y: 0, force: 1 };
      update(s, ev, 1);
      slots.push(s);
      send(kind, [s], ev.timeStamp);
    } else if (s) {
      update(s, ev, 1);
      if (kind !== 'touchmove') slots.splice(slots.indexOf(s), 1);
      send(kind, [s], ev.timeStamp);
    }
  }
  document.addEventListener('mousemove', function (ev) {
    if (mouseIgnored()) return;
    var mx = lastMouse ? ev.clientX - lastMouse.x : 0;
    var my = lastMouse ? ev.clientY - lastMouse.y : 0;
    lastMouse = { x: ev.clientX, y: ev.clientY };
    input('mousemove', { x: ev.clientX, y: ev.clientY, movementX: mx, movementY: my, timeStamp: ev.timeStamp });
    if (ev.buttons & 1) mouseFinger('touchmove', ev);
  }, true);
  ['mousedown', 'mouseup'].forEach(function (k) {
    document.addEventListener(k, function (ev) {
      if (mouseIgnored()) return;
      lastMouse = { x: ev.clientX, y: ev.clientY };
      input(k, { button: Math.min(4, Math.max(0, ev.button)), x: ev.clientX, y: ev.clientY, timeStamp: ev.timeStamp });
      if (ev.button === 0) mouseFinger(k === 'mousedown' ? 'touchstart' : 'touchend', ev);
    }, true);
  });
  function cancelMouse() {
    var s = find('mouse');
    if (!s) return;
    slots.splice(slots.indexOf(s), 1);
    send('touchcancel', [s], performance.now());
  }
  document.addEventListener('mouseleave', cancelMouse, true);
  g.addEventListener('blur', cancelMouse);
  g.addEventListener('wheel', function (ev) {
    if (ev.cancelable) ev.preventDefault();
    input('wheel', { deltaX: ev.deltaX, deltaY: ev.deltaY, deltaZ: ev.deltaZ, x: ev.clientX, y: ev.clientY, timeStamp: ev.timeStamp });
  }, { capture: true, passive: false });
  ['keydown', 'keyup'].forEach(function (k) {
    document.addEventListener(k, function (ev) {
      var tag = ev.target && ev.target.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA') return;
      if (typeof g.__hostDispatch === 'function') {
        g.__hostDispatch(k === 'keydown' ? 'keyDown' : 'keyUp',
          JSON.stringify({ key: ev.key, code: ev.code, timeStamp: ev.timeStamp }));
      }
    }, true);
  });
  ['contextmenu', 'gesturestart'].forEach(function (k) {
    document.addEventListener(k, function (ev) { ev.preventDefault(); }, { passive: false });
  });
})();
