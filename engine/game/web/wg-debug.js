// The debug panel of a web game: every console line is kept (at most 1000); while debugging
// is on and allowed a "调试" button opens the list, errors red and warnings yellow.
(function () {
  var g = window;
  var N = g.__wgNative;
  var boot = g.__wgBoot || {};
  var t0 = performance.now();
  var entries = [];
  var counts = { error: 0, warn: 0, log: 0 };
  var enabled = !!boot.debug;
  var allowed = boot.debugAllowed !== false;
  var open = false;
  var button = null;
  var ui = null;
  var lastTouchTap = -1e9;

  var css = N.createElement('style');
  css.textContent = '.__wg_dbtn{position:fixed;right:12px;bottom:12px;z-index:2000;color:#fff;font-size:14px;'
    + 'padding:6px 12px;border-radius:16px;background:#07c160}.__wg_dbtn.err{background:#e64340}'
    + '.__wg_dmask{position:fixed;left:0;top:0;width:100vw;height:100vh;background:rgba(0,0,0,0.45);z-index:2001}'
    + '.__wg_dpanel{position:fixed;left:0;right:0;bottom:0;height:62vh;background:#fff;z-index:2002;display:flex;flex-direction:column}'
    + '.__wg_dhead{display:flex;align-items:center;padding:8px 12px;border-bottom:1px solid #ddd;font-size:14px}'
    + '.__wg_dhead .ttl{flex:1}.__wg_dhead .b{margin-left:16px;color:#576b95}'
    + '.__wg_dlist{flex:1;overflow-y:auto;font:12px monospace;-webkit-overflow-scrolling:touch}'
    + '.__wg_drow{padding:3px 8px;border-bottom:1px solid #f0f0f0;white-space:pre-wrap;word-break:break-all}'
    + '.__wg_drow.error{color:#c00;background:#fff0f0}.__wg_drow.warn{color:#8a5a00;background:#fffbe6}';
  document.head.appendChild(css);

  function levelOf(text) {
    if (text.indexOf('[ERROR]') === 0) return 'error';
    if (text.indexOf('[WARN]') === 0) return 'warn';
    return 'log';
  }
  function div(cls, parent) {
    var e = N.createElement('div');
    e.className = '__wg_overlay ' + cls;
    (parent || document.body || document.documentElement).appendChild(e);
    return e;
  }
  function tappable(e, fn) {
    e.addEventListener('touchstart', function (ev) { ev.stopPropagation(); }, { passive: true });
    e.addEventListener('touchend', function (ev) {
      ev.stopPropagation();
      if (ev.cancelable) ev.preventDefault();
      var t = ev.changedTouches[0];
      var under = t ? document.elementFromPoint(t.clientX, t.clientY) : null;
      if (under && (under === e || e.contains(under))) { lastTouchTap = performance.now(); fn(); }
    }, { passive: false });
    e.addEventListener('click', function (ev) {
      ev.stopPropagation();
      if (performance.now() - lastTouchTap > 700) fn();
    });
  }
  function rowOf(entry) {
    var r = N.createElement('div');
    r.className = '__wg_drow ' + entry.level;
    r.textContent = entry.at.toFixed(1) + 's ' + entry.text;
    return r;
  }
  function title() {
    return '调试 · ' + entries.length + ' 条' + (counts.error ? '（错误 ' + counts.error + '）' : '');
  }
  function refresh() {
    if (button) {
      button.className = '__wg_overlay __wg_dbtn' + (counts.error ? ' err' : '');
      button.textContent = '调试';
    }
    if (ui) ui.title.textContent = title();
  }
  function closePanel() {
    if (!ui) return;
    ui.mask.remove();
    ui.panel.remove();
    ui = null;
    open = false;
  }
  function openPanel() {
    if (ui) return;
    open = true;
    var mask = div('__wg_dmask');
    tappable(mask, closePanel);
    var panel = div('__wg_dpanel');
    var head = div('__wg_dhead', panel);
    var ttl = div('ttl', head);
    var clear = div('b', head);
    clear.textContent = '清空';
    var close = div('b', head);
    close.textContent = '关闭';
    var list = div('__wg_dlist', panel);
    list.addEventListener('touchstart', function (ev) { ev.stopPropagation(); }, { passive: true });
    list.addEventListener('touchmove', function (ev) { ev.stopPropagation(); }, { passive: true });
    entries.forEach(function (e) { list.appendChild(rowOf(e)); });
    ui = { mask: mask, panel: panel, title: ttl, list: list };
    tappable(clear, function () {
      entries = [];
      counts = { error: 0, warn: 0, log: 0 };
      list.innerHTML = '';
      refresh();
    });
    tappable(close, closePanel);
    list.scrollTop = list.scrollHeight;
    refresh();
  }
  function show() {
    var want = enabled && allowed;
    if (want && !button) {
      button = div('__wg_dbtn');
      tappable(button, openPanel);
      refresh();
    } else if (!want && button) {
      button.remove();
      button = null;
      closePanel();
    }
  }
  function add(text) {
    text = String(text);
    var entry = { level: levelOf(text), at: (performance.now() - t0) / 1000,
      text: text.length > 2000 ? text.slice(0, 2000) + '…' : text };
    entries.push(entry);
    counts[entry.level] += 1;
    if (entries.length > 1000) {
      entries.shift();
      if (ui && ui.list.firstChild) ui.list.removeChild(ui.list.firstChild);
    }
    if (ui) {
      var l = ui.list;
      var atBottom = l.scrollHeight - l.scrollTop - l.clientHeight <= 4;
      l.appendChild(rowOf(entry));
      if (atBottom) l.scrollTop = l.scrollHeight;
    }
    refresh();
  }
  g.__wgLogTap = add;
  g.__wgDebug = function (on, isAllowed) {
    enabled = !!on;
    allowed = isAllowed !== false;
    if (document.body) show();
  };
  g.__wgDebugState = function () {
    return { enabled: enabled && allowed, open: open, entries: entries.length, errors: counts.error };
  };
  if (typeof g.__wgLogEarly === 'function') g.__wgLogEarly().forEach(add);
  if (document.body) show(); else document.addEventListener('DOMContentLoaded', show);
})();
