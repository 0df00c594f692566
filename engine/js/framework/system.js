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
