// The page's frame loop: requestAnimationFrame with mini-game batch semantics, the preferred
// frame rate, GPU back-pressure on the main WebGL 2 context, background and foreground, resize
// forwarding and optional frame statistics ("⏱" lines).
(function () {
  var g = window;
  var nativeRaf = g.__wgNativeRaf;
  var queue = [];
  var cancelled = new Set();
  var nextId = 1;
  var request = null;
  var rate = 60;
  var lastRun = -1;
  var hidden = false;
  var firstReported = false;
  var fences = [];
  var hooks = [];
  var plus = !!(g.__wgBoot && g.__wgBoot.plus);

  function schedule() {
    if (request !== null || hidden || queue.length === 0) return;
    request = nativeRaf(frame);
  }

  function gpuBusy() {
    var gl = g.__wgMainGL;
    if (g.__wgNoFence || !gl || typeof gl.clientWaitSync !== 'function') return false;
    try { if (gl.isContextLost()) return false; } catch (e) { return false; }
    var now = performance.now();
    while (fences.length) {
      var f = fences[0];
      var done = false;
      try {
        done = gl.isContextLost() || now - f.time >= 250
          || gl.getSyncParameter(f.fence, gl.SYNC_STATUS) === gl.SIGNALED;
      } catch (e) { done = true; }
      if (!done) break;
      try { gl.deleteSync(f.fence); } catch (e) {}
      fences.shift();
    }
    return fences.length >= (g.__wgFenceMax || 1);
  }

  function fenceAfterFrame() {
    var gl = g.__wgMainGL;
    if (g.__wgNoFence || !gl || typeof gl.fenceSync !== 'function') return;
    try {
      if (gl.isContextLost()) return;
      var fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
      if (fence) { fences.push({ fence: fence, time: performance.now() }); gl.flush(); }
    } catch (e) {}
  }

  // Statistics.
  var stats = { start: -1, frames: 0, gaps: [], pumps: [], prev: -1 };
  function quantile(list, q) {
    if (!list.length) return 0;
    var s = list.slice().sort(function (a, b) { return a - b; });
    return s[Math.min(s.length - 1, Math.floor((s.length - 1) * q))];
  }
  function statsOn() {
    return g.__wgStats === true || /[?&]wgStats=1(&|$)/.test(location.search);
  }
  function record(ts, pump) {
    if (stats.start < 0) stats.start = ts;
    stats.frames += 1;
    stats.pumps.push(pump);
    if (stats.prev >= 0 && ts - stats.prev < 1000) stats.gaps.push(ts - stats.prev);
    stats.prev = ts;
    var span = ts - stats.start;
    if (span < 2000) return;
    var limit = 1.5 * (1000 / rate);
    var slow = stats.gaps.filter(function (x) { return x > limit; }).length;
    var max = function (l) { return l.length ? Math.max.apply(null, l) : 0; };
    console.log('⏱ [GAME] ' + Math.round(span / 1000) + 's 上屏 ' + stats.frames + ' 帧（'
      + (stats.frames * 1000 / span).toFixed(1) + ' fps，目标 ' + rate + '）间隔中位 '
      + quantile(stats.gaps, 0.5).toFixed(1) + ' 最大 ' + max(stats.gaps).toFixed(1) + 'ms 掉帧 '
      + slow + '；pump 中位 ' + quantile(stats.pumps, 0.5).toFixed(1) + ' p95 '
      + quantile(stats.pumps, 0.95).toFixed(1) + ' 最大 ' + max(stats.pumps).toFixed(1)
      + 'ms；present 中位 0.0 最大 0.0ms；发热 ' + (g.__wgThermal || '正常') + '（高性能模式）');
    stats = { start: ts, frames: 0, gaps: [], pumps: [], prev: ts };
  }

  function frame(ts) {
    request = null;
    if (rate < 60 && lastRun >= 0 && ts - lastRun < 1000 / rate - 2) { schedule(); return; }
    if (plus && typeof g.__wgrBusy === 'function' && g.__wgrBusy()) { schedule(); return; }
    if (!plus && gpuBusy()) { request = nativeRaf(frame); return; }
    lastRun = ts;
    var batch = queue;
    queue = [];
    var skip = cancelled;
    cancelled = new Set();
    if (plus && typeof g.__wgrInTick === 'function') g.__wgrInTick(true);
    var t0 = performance.now();
    for (var i = 0; i < batch.length; i++) {
      if (skip.has(batch[i][0]) || cancelled.has(batch[i][0])) continue;
      if (typeof g.__gameCall === 'function') g.__gameCall(batch[i][1], null, [ts]);
      else g.__wgCall(batch[i][1], [ts]);
    }
    var pump = performance.now() - t0;
    cancelled = new Set();
    if (!plus && batch.length) fenceAfterFrame();
    if (plus) {
      if (typeof g.__wgrInTick === 'function') g.__wgrInTick(false);
      if (typeof g.__wgrFlush === 'function') g.__wgrFlush(true);
    } else if (!firstReported && batch.length) {
      firstReported = true;
      g.__wgPost('host_event', [JSON.stringify({ type: 'firstFrame' })]);
    }
    if (statsOn()) record(ts, pump);
    g.__wgFlushLogs();
    schedule();
  }

  g.requestAnimationFrame = function (cb) {
    if (typeof cb !== 'function') throw new TypeError('requestAnimationFrame: 参数必须是函数');
    var id = nextId++;
    queue.push([id, cb]);
    schedule();
    return id;
  };
  g.cancelAnimationFrame = function (id) {
    for (var i = 0; i < queue.length; i++) {
      if (queue[i][0] === id) { queue.splice(i, 1); return; }
    }
    cancelled.add(id);
  };
  g.__gameRafPending = function () { return queue.length; };

  var wx = g.wx || {};
  var prevPerf = typeof wx.getPerformance === 'function' ? wx.getPerformance : null;
  wx.setPreferredFramesPerSecond = function (v) {
    if (typeof v !== 'number' || !isFinite(v)) return;
    rate = Math.min(60, Math.max(1, Math.round(v)));
  };
  wx.getPerformance = function () {
    var p = prevPerf ? prevPerf.apply(wx, arguments) || {} : {};
    p.now = function () { return performance.now(); };
    return p;
  };

  g.__wgOnLifecycle = function (hook) { if (typeof hook === 'function') hooks.push(hook); };
  g.__wgLifecycle = function (kind) {
    if ((kind === 'hide') === hidden) return;
    if (kind === 'hide') {
      hidden = true;
      request = null;
      if (typeof g.__wgCancelTouches === 'function') g.__wgCancelTouches();
      hooks.forEach(function (h) { try { h(true); } catch (e) {} });
      if (typeof g.__gameLifecycle === 'function') g.__gameLifecycle('hide');
    } else if (kind === 'show') {
      hidden = false;
      hooks.forEach(function (h) { try { h(false); } catch (e) {} });
      if (typeof g.__gameLifecycle === 'function') g.__gameLifecycle('show');
      lastRun = -1;
      schedule();
    }
    g.__wgFlushLogs();
  };
  document.addEventListener('visibilitychange', function () {
    g.__wgLifecycle(document.hidden ? 'hide' : 'show');
  });
  g.__wgResize = function (w, h) {
    if (typeof g.__gameWindowResize === 'function') g.__gameWindowResize({ windowWidth: w, windowHeight: h });
  };
})();
