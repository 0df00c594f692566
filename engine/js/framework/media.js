// The video context: each method leaves as a "video" host request naming the element by id;
// the page services turn it into a command for the video's player.
(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;

  function request(id, type, extra) {
    if (typeof g.__native_host_request !== 'function') return;
    var r = { id: String(id), type: type };
    if (extra) for (var k in extra) if (Object.prototype.hasOwnProperty.call(extra, k)) r[k] = extra[k];
    g.__native_host_request('video', JSON.stringify(r));
  }
  function emit(event) {
    if (typeof g.__emitHostEvent === 'function') g.__emitHostEvent(event);
  }
  function orNumber(value, fallback) {
    var n = Number(value);
    return n !== n || n === 0 ? fallback : n;
  }
  var nothing = function () {};

  function VideoContext(id) {
    this.play = function () { request(id, 'play'); };
    this.pause = function () { request(id, 'pause'); };
    this.stop = function () { request(id, 'stop'); };
    this.seek = function (position) { request(id, 'seek', { position: orNumber(position, 0) }); };
    this.playbackRate = function (rate) { request(id, 'playbackRate', { rate: orNumber(rate, 1) }); };
    this.requestFullScreen = function (options) {
      var d = options && options.direction;
      request(id, 'requestFullScreen', d === 0 || d === 90 || d === -90 ? { direction: d } : null);
    };
    this.exitFullScreen = function () { request(id, 'exitFullScreen'); };
    this.sendDanmu = function (danmu) {
      var text = danmu && danmu.text ? String(danmu.text) : '';
      var color = danmu && danmu.color ? String(danmu.color) : '#ffffff';
      request(id, 'sendDanmu', { text: text, color: color });
    };
    this.showStatusBar = nothing;
    this.hideStatusBar = nothing;
    this.requestBackgroundPlayback = nothing;
    this.exitBackgroundPlayback = nothing;
    this.exitPictureInPicture = nothing;
    ['startCasting', 'switchCasting', 'exitCasting', 'reconnectCasting'].forEach(function (name) {
      this[name] = function () { emit({ type: 'videoCasting', id: String(id), command: name }); };
    }, this);
  }

  // A long press on an image that shows its menu: the host's own menu when it has one, else the
  // engine's action sheet; saving downloads an address first.
  g.__imageMenu = function (src, event) {
    src = String(src);
    var apis = g.__hostApiSet || g.__hostApis || {};
    if (Object.prototype.hasOwnProperty.call(apis, 'image.showMenu') && typeof g.__hostCall === 'function') {
      g.__hostCall('image.showMenu', { src: src });
      return true;
    }
    function saveFailed(res) {
      console.warn('[image] 保存图片失败', res && res.errMsg);
    }
    function save(path) {
      wx.saveImageToPhotosAlbum({ filePath: path, fail: saveFailed });
    }
    wx.showActionSheet({
      itemList: ['发送给朋友', '收藏', '保存图片'],
      success: function (res) {
        if (res.tapIndex === 2) {
          if (/^https?:\/\//i.test(src)) {
            wx.downloadFile({
              url: src,
              success: function (d) { save(d.tempFilePath); },
              fail: saveFailed,
            });
          } else {
            save(src);
          }
        } else if (res.tapIndex === 0 || res.tapIndex === 1) {
          emit({ type: 'imageMenu', action: res.tapIndex === 0 ? 'share' : 'favorite', src: src });
        }
      },
    });
    return true;
  };

  // The component argument is accepted and ignored: element ids are page-wide here.
  wx.createVideoContext = function (id) { return new VideoContext(id); };
})();
