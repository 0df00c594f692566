// System APIs of the framework: the clipboard and vibration.
wx.setClipboardData = function (options) {
  options = options && typeof options === 'object' ? options : {};
  var data = options.data === null || options.data === undefined ? '' : String(options.data);
  if (typeof __native_clipboard_set === 'function') __native_clipboard_set(data);
  if (typeof __emitHostEvent === 'function') __emitHostEvent({ type: 'clipboard', data: data });
  if ('showToast' in wx && typeof wx.showToast === 'function') {
    try { wx.showToast({ title: '内容已复制', icon: 'none', duration: 1500 }); } catch (e) { console.error(e); }
  }
  return __syncOk(options, 'setClipboardData');
};
wx.getClipboardData = function (options) {
  var data = typeof __native_clipboard_get === 'function' ? String(__native_clipboard_get()) : '';
  return __syncOk(options, 'getClipboardData', { data: data });
};
wx.vibrateShort = function (options) {
  options = options && typeof options === 'object' ? options : {};
  var style = options.type === undefined || options.type === null ? 'medium' : String(options.type);
  if (typeof __emitHostEvent === 'function') __emitHostEvent({ type: 'vibrate', duration: 'short', style: style });
  return __syncOk(options, 'vibrateShort');
};
wx.vibrateLong = function (options) {
  if (typeof __emitHostEvent === 'function') __emitHostEvent({ type: 'vibrate', duration: 'long' });
  return __syncOk(options, 'vibrateLong');
};

// The action sheet: the engine opens it from a host request of kind "actionSheet" and answers
// through __resolveActionSheet.
(function (g) {
  var nextId = 0;
  var pending = {};

  function hasCallbacks(o) {
    return !!o && (typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function');
  }

  wx.showActionSheet = function (options) {
    var o = options || {};
    var id = ++nextId;
    var entry = { options: o, resolve: null, reject: null };
    var promise;
    if (!hasCallbacks(o)) {
      promise = new Promise(function (resolve, reject) {
        entry.resolve = resolve;
        entry.reject = reject;
      });
    }
    pending[id] = entry;
    var request = {
      id: id,
      alertText: o.alertText === undefined || o.alertText === null ? '' : String(o.alertText),
      itemList: Array.isArray(o.itemList) ? o.itemList.map(function (item) { return String(item); }) : [],
      itemColor: o.itemColor === undefined || o.itemColor === null ? '#000000' : String(o.itemColor)
    };
    if (typeof g.__native_host_request === 'function') g.__native_host_request('actionSheet', JSON.stringify(request));
    return promise;
  };

  g.__resolveActionSheet = function (id, tapIndex, err) {
    var entry = pending[id];
    if (!entry) return;
    delete pending[id];
    var o = entry.options;
    var ok = tapIndex >= 0;
    var result = ok ? { tapIndex: tapIndex, errMsg: 'showActionSheet:ok' }
                    : { errMsg: 'showActionSheet:fail ' + (err ? err : 'cancel') };
    try {
      if (ok && typeof o.success === 'function') o.success(result);
      if (!ok && typeof o.fail === 'function') o.fail(result);
      if (ok && entry.resolve) entry.resolve(result);
      if (!ok && entry.reject) entry.reject(result);
    } finally {
      if (typeof o.complete === 'function') o.complete(result);
    }
  };
})(this);
