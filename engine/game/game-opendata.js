// The main context's side of the open-data context: asking the engine for it, posting
// messages to it, and the shared canvas the main context may draw but never read.
(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;
  var context = null;
  var shared = null;

  function sharedCanvas() {
    if (shared) return shared;
    var info = typeof __game_canvas_shared === 'function' ? __game_canvas_shared() : [0, 0, 0];
    if (typeof g.__GameCanvas === 'function' && g.__GameCanvas.length >= 4) {
      shared = new g.__GameCanvas(info[0], info[1], info[2], 0);
    } else {
      shared = { width: info[1], height: info[2], getContext: function () { return null; } };
    }
    Object.defineProperty(shared, '__shared', { value: true, writable: false });
    Object.defineProperty(shared, '__mainShared', { value: true, writable: false });
    return shared;
  }

  wx.getOpenDataContext = function () {
    if (context) return context;
    if (!__game_od_open())
      console.warn('wx.getOpenDataContext：game.json 没有配 openDataContext，开放数据域不会运行');
    context = {
      canvas: sharedCanvas(),
      postMessage: function (message) {
        if (message === null || typeof message !== 'object')
          throw new TypeError('OpenDataContext.postMessage 只接受对象');
        __game_od_post(JSON.stringify(message));
      }
    };
    return context;
  };
  wx.getSharedCanvas = sharedCanvas;
  wx.onMessage = function () {
    console.warn('wx.onMessage 只在开放数据域里有效（主域收不到消息）');
  };
})();
