// The system overlays of a web game drawn as DOM elements above the canvas: toast, loading,
// modal and action sheet, and the layer plugin cover views draw on.
(function () {
  var g = window;
  var N = g.__wgNative;
  var tip = null;
  var cover = null;

  var css = N.createElement('style');
  css.textContent = '.__wg_overlay{font-family:-apple-system,"PingFang SC","Noto Sans CJK SC",sans-serif}'
    + '.__wg_mask{position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:1000}'
    + '.__wg_tip{position:fixed;left:50%;top:50%;transform:translate(-50%,-50%);z-index:1001;'
    + 'background:rgba(17,17,17,0.7);color:#fff;border-radius:8px;text-align:center;font-size:15px;box-sizing:border-box}'
    + '.__wg_tip.box{width:136px;height:136px;padding-top:26px}.__wg_tip.text{max-width:70vw;padding:10px 16px}'
    + '.__wg_glyph{width:44px;height:44px;margin:0 auto 10px;display:block}'
    + '.__wg_modal{position:fixed;left:50%;top:50%;transform:translate(-50%,-50%);z-index:1001;background:#fff;'
    + 'border-radius:12px;overflow:hidden;width:min(320px,80vw);text-align:center}'
    + '.__wg_modal .t{font-weight:bold;font-size:17px;padding:24px 20px 0}.__wg_modal .c{color:#555;font-size:15px;'
    + 'padding:16px 20px 24px;white-space:pre-wrap;word-break:break-all}'
    + '.__wg_btns{display:flex;border-top:1px solid #eee}.__wg_btn{flex:1;height:56px;line-height:56px;font-size:17px;font-weight:bold}'
    + '.__wg_btn+.__wg_btn{border-left:1px solid #eee}.__wg_pressed{background:#eee}'
    + '.__wg_sheet{position:fixed;left:0;right:0;bottom:0;z-index:1001;background:#f5f5f5}'
    + '.__wg_row{height:56px;line-height:56px;background:#fff;text-align:center;font-size:17px;border-bottom:1px solid #eee}'
    + '.__wg_alert{color:#888;font-size:13px;height:auto;line-height:20px;padding:14px}.__wg_cancel{margin-top:8px}';
  document.head.appendChild(css);

  function esc(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }
  function el(cls, html) {
    var e = N.createElement('div');
    e.className = '__wg_overlay ' + cls;
    if (html !== undefined) e.innerHTML = html;
    (document.body || document.documentElement).appendChild(e);
    return e;
  }
  function swallow(e) {
    ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (k) {
      e.addEventListener(k, function (ev) { ev.stopPropagation(); if (ev.cancelable) ev.preventDefault(); }, { passive: false });
    });
  }
  function mask(dim) {
    var m = el('__wg_mask');
    if (dim) m.style.background = 'rgba(0,0,0,' + dim + ')';
    swallow(m);
    return m;
  }
  function onTap(e, fn) {
    var touched = false;
    e.addEventListener('touchstart', function (ev) { e.classList.add('__wg_pressed'); ev.stopPropagation(); }, { passive: true });
    e.addEventListener('touchend', function (ev) {
      e.classList.remove('__wg_pressed');
      ev.stopPropagation();
      if (ev.cancelable) ev.preventDefault();
      var t = ev.changedTouches[0];
      var under = t ? document.elementFromPoint(t.clientX, t.clientY) : null;
      if (under && (under === e || e.contains(under))) { touched = true; fn(); }
    }, { passive: false });
    e.addEventListener('click', function (ev) {
      ev.stopPropagation();
      if (!touched && !('ontouchend' in document.documentElement)) fn();
    });
  }
  function removeTip() {
    if (!tip) return;
    tip.box.remove();
    if (tip.mask) tip.mask.remove();
    tip = null;
  }
  var glyphs = {
    success: '<svg class="__wg_glyph" viewBox="0 0 44 44"><path d="M8 23l10 10 18-20" stroke="#fff" stroke-width="4" fill="none"/></svg>',
    error: '<svg class="__wg_glyph" viewBox="0 0 44 44"><circle cx="22" cy="22" r="19" stroke="#fff" stroke-width="3" fill="none"/><path d="M22 11v15" stroke="#fff" stroke-width="4"/><circle cx="22" cy="32" r="2.5" fill="#fff"/></svg>'
  };
  function loadingGlyph() {
    var s = '<svg class="__wg_glyph __wg_spin" viewBox="0 0 44 44">';
    for (var i = 0; i < 12; i++) {
      s += '<rect x="20.5" y="3" width="3" height="10" rx="1.5" fill="#fff" opacity="' + (0.2 + i * 0.065).toFixed(3)
        + '" transform="rotate(' + i * 30 + ' 22 22)"/>';
    }
    return s + '</svg>';
  }
  var spin = N.createElement('style');
  spin.textContent = '@keyframes __wg_spin{to{transform:rotate(360deg)}}.__wg_spin{animation:__wg_spin 1s steps(12) infinite}';
  document.head.appendChild(spin);

  function showTip(title, icon, withMask, image) {
    removeTip();
    var glyph = image ? '<img class="__wg_glyph" src="' + esc(g.__wgUrl(image)) + '">'
      : icon === 'loading' ? loadingGlyph() : glyphs[icon] || '';
    var m = withMask ? mask(0) : null;
    var box = el('__wg_tip ' + (glyph ? 'box' : 'text'), glyph + '<div>' + esc(title) + '</div>');
    if (!withMask) box.style.pointerEvents = 'none';
    tip = { box: box, mask: m };
  }
  g.__native_show_toast = function (title, icon, duration, withMask, image) {
    showTip(title === undefined ? '' : title, icon === 'none' ? '' : String(icon), String(withMask) === 'true', image ? String(image) : '');
    return 'undefined';
  };
  g.__native_show_loading = function (title, withMask) {
    showTip(title === undefined ? '' : title, 'loading', String(withMask) === 'true', '');
    return 'undefined';
  };
  g.__native_hide_toast = function () { removeTip(); return 'undefined'; };
  g.__native_hide_loading = function () { removeTip(); return 'undefined'; };
  g.__native_show_modal = function (title, content, showCancel, cancelText, confirmText, cancelColor, confirmColor) {
    var m = mask(0.6);
    var box = el('__wg_modal', (title ? '<div class="t">' + esc(title) + '</div>' : '')
      + '<div class="c">' + esc(content || '') + '</div><div class="__wg_btns"></div>');
    var row = box.querySelector('.__wg_btns');
    function button(text, color, answer) {
      var b = N.createElement('div');
      b.className = '__wg_btn';
      b.textContent = text;
      b.style.color = color || '#000';
      row.appendChild(b);
      onTap(b, function () {
        m.remove();
        box.remove();
        if (typeof g.__handleModalResult === 'function') g.__handleModalResult(answer);
      });
    }
    if (String(showCancel) === 'true') button(cancelText || '取消', cancelColor, false);
    button(confirmText || '确定', confirmColor, true);
    swallow(box);
    return 'undefined';
  };
  g.__wgHostRequest = function (kind, json) {
    if (kind !== 'actionSheet') return false;
    var o;
    try { o = JSON.parse(json); } catch (e) { console.error('actionSheet 参数不是 JSON：' + json); return true; }
    var m = mask(0.4);
    var sheet = el('__wg_sheet');
    function close(index, err) {
      m.remove();
      sheet.remove();
      if (typeof g.__resolveActionSheet === 'function') g.__resolveActionSheet(o.id, index, err);
    }
    if (o.alertText) {
      var a = N.createElement('div');
      a.className = '__wg_row __wg_alert';
      a.textContent = o.alertText;
      sheet.appendChild(a);
    }
    (o.itemList || []).forEach(function (item, i) {
      var r = N.createElement('div');
      r.className = '__wg_row';
      r.textContent = item;
      r.style.color = o.itemColor || '#000';
      sheet.appendChild(r);
      onTap(r, function () { close(i); });
    });
    var c = N.createElement('div');
    c.className = '__wg_row __wg_cancel';
    c.textContent = '取消';
    sheet.appendChild(c);
    onTap(c, function () { close(-1, 'cancel'); });
    onTap(m, function () { close(-1, 'cancel'); });
    swallow(sheet);
    return true;
  };
  g.__coverHost = {
    show: function (w, h) {
      if (!cover) {
        var box = N.createElement('div');
        box.className = '__wg_overlay __wg_coverbox';
        var canvas = N.createElement('canvas');
        box.appendChild(canvas);
        (document.body || document.documentElement).appendChild(box);
        cover = { box: box, canvas: canvas };
      }
      cover.canvas.width = w;
      cover.canvas.height = h;
      return cover.canvas;
    },
    hide: function () { if (cover) { cover.box.remove(); cover = null; } },
    image: function () {
      var img = new N.Image();
      var d = null;
      for (var p = Object.getPrototypeOf(img); p && !d; p = Object.getPrototypeOf(p)) d = Object.getOwnPropertyDescriptor(p, 'src');
      Object.defineProperty(img, 'src', {
        configurable: true,
        get: function () { return d.get.call(img); },
        set: function (v) {
          var s = v === undefined || v === null ? '' : String(v);
          var low = s.slice(0, 5).toLowerCase();
          // The canvas layer's own setter already maps game paths.
          var mapped = HTMLImageElement.prototype.__wgSrc;
          d.set.call(img, mapped || s === '' || low === 'data:' || low === 'blob:' ? s : g.__wgUrl(s));
        }
      });
      return img;
    }
  };
})();
