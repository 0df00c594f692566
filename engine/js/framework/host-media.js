// Choosing images, videos and files, saving to the album and opening documents go to the host;
// this module completes and clamps their arguments before the host sees them, asks on phones
// whether to use the camera or the album, and completes the host's answers into their
// documented shape. It only fills the host-call hooks: an API the host did not claim never
// reaches the host at all.
(function () {
  var g = globalThis;
  var hooks = g.__hostCallHooks;
  if (!hooks) return;

  var IMAGE_EXT = ['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'heic', 'heif'];
  var VIDEO_EXT = ['mp4', 'mov', 'm4v', '3gp', 'avi', 'mkv', 'webm'];
  var BOTH_SIZES = ['original', 'compressed'];
  var BOTH_SOURCES = ['album', 'camera'];

  function list(value, allowed, fallback) {
    var items = Array.isArray(value) ? value : typeof value === 'string' ? [value] : [];
    var out = items.filter(function (v) { return allowed.indexOf(v) >= 0; });
    return out.length ? out : fallback.slice();
  }
  function clampInt(value, lo, hi, fallback) {
    var n = Math.floor(Number(value));
    if (!isFinite(n)) n = fallback;
    return Math.min(Math.max(n, lo), hi);
  }
  function typeName(value) {
    if (value === undefined) return 'Undefined';
    if (value === null) return 'Null';
    if (Array.isArray(value)) return 'Array';
    var t = typeof value;
    return t.charAt(0).toUpperCase() + t.slice(1);
  }
  function extension(path) {
    var p = String(path).replace(/[?#].*$/, '');
    var m = /\.([A-Za-z0-9]{1,5})$/.exec(p);
    return m ? m[1].toLowerCase() : '';
  }
  function baseName(path) {
    var p = String(path);
    return p.slice(p.lastIndexOf('/') + 1);
  }
  function kind(path) {
    var e = extension(path);
    if (VIDEO_EXT.indexOf(e) >= 0) return 'video';
    if (IMAGE_EXT.indexOf(e) >= 0) return 'image';
    return 'file';
  }
  function num(value) {
    var n = Number(value);
    return isFinite(n) ? n : 0;
  }
  function text(value) {
    return typeof value === 'string' ? value : '';
  }
  function mobile() {
    try {
      var p = String(g.wx.getSystemInfoSync().platform || '').toLowerCase();
      return p === 'android' || p === 'ios' || p === 'ohos' || p === 'harmony';
    } catch (e) {
      return false;
    }
  }
  function camera(value) {
    return value === 'front' ? 'front' : 'back';
  }

  // Camera or album: asked on phones when both are allowed; desktops have no camera to offer.
  function askSource(api, cameraText) {
    return function (args, go, fail) {
      if (args.sourceType.length < 2 || !mobile()) return go(args);
      g.wx.showActionSheet({
        itemList: [cameraText, '从手机相册选择'],
        success: function (res) {
          args.sourceType = [res.tapIndex === 0 ? 'camera' : 'album'];
          go(args);
        },
        fail: function () { fail(api + ':fail cancel'); },
      });
    };
  }

  hooks.chooseImage = {
    prepare: function (args, go, fail) {
      args.count = clampInt(args.count, 1, 9, 9);
      args.sizeType = list(args.sizeType, BOTH_SIZES, BOTH_SIZES);
      args.sourceType = list(args.sourceType, BOTH_SOURCES, BOTH_SOURCES);
      askSource('chooseImage', '拍照')(args, go, fail);
    },
    finish: function (res) {
      var files = Array.isArray(res.tempFiles) ? res.tempFiles
        : Array.isArray(res.tempFilePaths) ? res.tempFilePaths.map(function (p) { return { path: p, size: 0 }; })
        : [];
      res.tempFiles = files.map(function (f) {
        f = f && typeof f === 'object' ? f : {};
        return { path: text(f.path) || text(f.tempFilePath), size: num(f.size) };
      });
      res.tempFilePaths = Array.isArray(res.tempFilePaths) ? res.tempFilePaths
        : res.tempFiles.map(function (f) { return f.path; });
      return res;
    },
  };

  hooks.chooseMedia = {
    prepare: function (args, go, fail) {
      args.count = clampInt(args.count, 1, 20, 9);
      args.mediaType = list(args.mediaType, ['image', 'video', 'mix'], ['image', 'video']);
      args.sourceType = list(args.sourceType, BOTH_SOURCES, BOTH_SOURCES);
      args.maxDuration = clampInt(args.maxDuration, 3, 60, 10);
      args.sizeType = list(args.sizeType, BOTH_SIZES, BOTH_SIZES);
      args.camera = camera(args.camera);
      askSource('chooseMedia', '拍摄')(args, go, fail);
    },
    finish: function (res) {
      var files = (Array.isArray(res.tempFiles) ? res.tempFiles : []).map(function (f) {
        f = f && typeof f === 'object' ? f : {};
        var path = text(f.tempFilePath) || text(f.path);
        var type = f.fileType === 'video' || f.fileType === 'image' ? f.fileType
          : kind(path) === 'video' ? 'video' : 'image';
        var out = { tempFilePath: path, size: num(f.size), fileType: type, width: num(f.width), height: num(f.height) };
        if (type === 'video') {
          out.duration = num(f.duration);
          out.thumbTempFilePath = text(f.thumbTempFilePath);
        }
        return out;
      });
      var videos = files.filter(function (f) { return f.fileType === 'video'; }).length;
      res.tempFiles = files;
      res.type = files.length && videos === files.length ? 'video' : videos ? 'mix' : 'image';
      return res;
    },
  };

  hooks.chooseVideo = {
    prepare: function (args, go, fail) {
      args.sourceType = list(args.sourceType, BOTH_SOURCES, BOTH_SOURCES);
      args.compressed = args.compressed !== false;
      args.maxDuration = clampInt(args.maxDuration, 1, 60, 60);
      args.camera = camera(args.camera);
      askSource('chooseVideo', '拍摄')(args, go, fail);
    },
    finish: function (res) {
      var f = res.tempFilePath !== undefined ? res
        : Array.isArray(res.tempFiles) && res.tempFiles[0] && typeof res.tempFiles[0] === 'object' ? res.tempFiles[0]
        : {};
      var out = {
        errMsg: res.errMsg, tempFilePath: text(f.tempFilePath) || text(f.path), duration: num(f.duration),
        size: num(f.size), width: num(f.width), height: num(f.height),
      };
      if (f.thumbTempFilePath !== undefined) out.thumbTempFilePath = f.thumbTempFilePath;
      return out;
    },
  };

  hooks.chooseMessageFile = {
    prepare: function (args, go, fail) {
      if (typeof args.count !== 'number' || !isFinite(args.count)) {
        return fail('chooseMessageFile:fail parameter error: parameter.count should be Number instead of ' +
          typeName(args.count) + ';');
      }
      args.count = clampInt(args.count, 1, 100, 1);
      args.type = ['all', 'video', 'image', 'file'].indexOf(args.type) >= 0 ? args.type : 'all';
      args.extension = (Array.isArray(args.extension) ? args.extension : [])
        .map(function (e) { return String(e).replace(/^\.+/, ''); })
        .filter(function (e) { return e !== ''; });
      go(args);
    },
    finish: function (res) {
      var now = Math.floor(Date.now() / 1000);
      res.tempFiles = (Array.isArray(res.tempFiles) ? res.tempFiles : []).map(function (f) {
        f = f && typeof f === 'object' ? f : {};
        var path = text(f.path) || text(f.tempFilePath);
        var name = typeof f.name === 'string' ? f.name : baseName(path);
        var type = ['image', 'video', 'file'].indexOf(f.type) >= 0 ? f.type
          : kind(typeof f.name === 'string' ? f.name : path);
        var time = f.time !== undefined && num(f.time) !== 0 ? num(f.time) : now;
        return { path: path, size: num(f.size), name: name, type: type, time: time };
      });
      return res;
    },
  };

  ['saveImageToPhotosAlbum', 'saveVideoToPhotosAlbum', 'openDocument'].forEach(function (api) {
    hooks[api] = {
      prepare: function (args, go, fail) {
        if (typeof args.filePath !== 'string' || args.filePath === '') {
          return fail(api + ':fail parameter error: parameter.filePath should be String instead of ' +
            typeName(args.filePath) + ';');
        }
        go(args);
      },
    };
  });
})();
