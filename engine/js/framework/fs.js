// The mini program's file system: wx.getFileSystemManager() and the older saved-file
// functions. Every method is one synchronous native call (__native_fs_raw where it exists, so
// bytes cross as ArrayBuffers, else __native_fs with base64 inside the JSON); the asynchronous
// forms only defer their callbacks to a zero-delay timer. The crossing is chosen at every
// call, so a runtime whose raw native goes away falls back to base64 instead of failing.
(function () {
  var bytesOut = { readFile: 1, readZipEntry: 1, readCompressedFile: 1 };

  function isBinary(v) { return v instanceof ArrayBuffer || ArrayBuffer.isView(v); }

  function call(op, options) {
    var raw = typeof __native_fs_raw === 'function';
    var args = {};
    var bytes;
    options = options || {};
    Object.keys(options).forEach(function (k) {
      if (typeof options[k] !== 'function') args[k] = options[k];
    });
    if (args.data !== null && typeof args.data === 'object') {
      if (raw) {
        bytes = args.data;
        args.data = { __raw: true };
      } else {
        // Anything but bytes is refused by the native ("invalid data") instead of writing an
        // empty file.
        args.data = isBinary(args.data) ? { __b64: __b64encode(args.data) } : {};
      }
    }
    if (raw && bytesOut[op]) args.raw = true;
    try {
      if (raw) {
        var pair = __native_fs_raw(op, JSON.stringify(args), bytes);
        var r = JSON.parse(pair[0]);
        r.__bin = pair[1];
        return r;
      }
      return JSON.parse(__native_fs(op, JSON.stringify(args)));
    } catch (e) {
      return { ok: false, err: e && e.message !== undefined ? e.message : String(e) };
    }
  }

  // The bytes a reader answered with: the raw result, else its base64 text.
  function binOf(r) {
    if (r.__bin) return r.__bin;
    if (r.b64 !== undefined) return __b64decode(r.b64);
    return undefined;
  }

  function stats(s) {
    var dir = !!s.isDir;
    return {
      mode: s.mode, size: s.size, lastAccessedTime: s.lastAccessedTime,
      lastModifiedTime: s.lastModifiedTime,
      isDirectory: function () { return dir; },
      isFile: function () { return !dir; }
    };
  }

  var shapes = {
    readFile: function (r) { return { data: r.raw || r.b64 !== undefined ? binOf(r) : r.data }; },
    readCompressedFile: function (r) { return { data: binOf(r) }; },
    readZipEntry: function (r) {
      var buffer = binOf(r);
      var out = {};
      Object.keys(r.entries || {}).forEach(function (name) {
        var e = r.entries[name];
        if (e.bin !== undefined) {
          var at = r.binOffsets[e.bin];
          out[name] = { data: buffer.slice(at, at + r.binLens[e.bin]), errMsg: 'readZipEntry:ok' };
        } else if (e.errMsg !== undefined) {
          out[name] = { errMsg: 'readZipEntry:fail ' + e.errMsg };
        } else {
          out[name] = { data: e.data, errMsg: 'readZipEntry:ok' };
        }
      });
      return { entries: out };
    },
    readdir: function (r) { return { files: r.files }; },
    stat: function (r) {
      if (r.list) return { stats: r.list.map(function (e) { return { path: e.path, stats: stats(e.stats) }; }) };
      return { stats: stats(r.stats) };
    },
    fstat: function (r) { return { stats: stats(r.stats) }; },
    getFileInfo: function (r) { return { size: r.size, digest: r.digest }; },
    saveFile: function (r) { return { savedFilePath: r.savedFilePath }; },
    getSavedFileList: function (r) { return { fileList: r.fileList }; },
    open: function (r) { return { fd: r.fd }; },
    write: function (r) { return { bytesWritten: r.bytesWritten }; }
  };

  var picks = {
    readFile: 'data', readCompressedFile: 'data', readdir: 'files', stat: 'stats',
    fstat: 'stats', saveFile: 'savedFilePath', open: 'fd'
  };

  var positions = {
    access: ['path'],
    appendFile: ['filePath', 'data', 'encoding'],
    copyFile: ['srcPath', 'destPath'],
    mkdir: ['dirPath', 'recursive'],
    readFile: ['filePath', 'encoding', 'position', 'length'],
    readdir: ['dirPath'],
    rename: ['oldPath', 'newPath'],
    rmdir: ['dirPath', 'recursive'],
    saveFile: ['tempFilePath', 'filePath'],
    stat: ['path', 'recursive'],
    unlink: ['filePath'],
    writeFile: ['filePath', 'data', 'encoding']
  };

  // read copies the answered bytes into the caller's buffer at its offset.
  function readCall(o) {
    var offset = o.offset || 0;
    var length = o.length !== undefined ? o.length
      : (o.arrayBuffer ? o.arrayBuffer.byteLength - offset : 0);
    var args = { fd: o.fd, length: length };
    if (o.position !== undefined) args.position = o.position;
    var r = call('read', args);
    if (r.ok && o.arrayBuffer) {
      var target = ArrayBuffer.isView(o.arrayBuffer)
        ? new Uint8Array(o.arrayBuffer.buffer, o.arrayBuffer.byteOffset, o.arrayBuffer.byteLength)
        : new Uint8Array(o.arrayBuffer);
      target.set(new Uint8Array(__b64decode(r.b64)), offset);
    }
    return r;
  }

  function deliver(o, ok, res) {
    setTimeout(function () {
      if (ok) { if (typeof o.success === 'function') o.success(res); }
      else if (typeof o.fail === 'function') o.fail(res);
      if (typeof o.complete === 'function') o.complete(res);
    }, 0);
  }

  function asyncMethod(op) {
    return function (o) {
      o = o || {};
      var r = op === 'read' ? readCall(o) : call(op, o);
      var res = r.ok && op !== 'read' && shapes[op] ? shapes[op](r) : {};
      res.errMsg = op + (r.ok ? ':ok' : ':fail ' + r.err);
      deliver(o, r.ok, res);
    };
  }

  function syncMethod(op) {
    var name = op + 'Sync';
    return function (first) {
      var o;
      if (positions[op] && (first === null || typeof first !== 'object')) {
        o = {};
        for (var i = 0; i < positions[op].length; i++)
          if (arguments[i] !== undefined) o[positions[op][i]] = arguments[i];
      } else {
        o = first || {};
      }
      var r = op === 'read' ? readCall(o) : call(op, o);
      if (!r.ok) throw new Error(name + ':fail ' + r.err);
      if (op === 'read') return { bytesRead: r.bytesRead, arrayBuffer: o.arrayBuffer };
      if (op === 'write') return shapes.write(r);
      if (picks[op]) return shapes[op](r)[picks[op]];
      return undefined;
    };
  }

  var manager = null;
  wx.getFileSystemManager = function () {
    if (manager) return manager;
    manager = {};
    ['access', 'appendFile', 'copyFile', 'mkdir', 'readFile', 'readdir', 'rename', 'rmdir',
      'saveFile', 'stat', 'unlink', 'writeFile', 'truncate', 'open', 'close', 'fstat', 'ftruncate',
      'read', 'write', 'readCompressedFile'].forEach(function (op) {
      manager[op] = asyncMethod(op);
      manager[op + 'Sync'] = syncMethod(op);
    });
    ['getFileInfo', 'getSavedFileList', 'removeSavedFile', 'unzip', 'readZipEntry'].forEach(function (op) {
      manager[op] = asyncMethod(op);
    });
    return manager;
  };

  function legacy(op, shape) {
    return function (o) {
      o = o || {};
      var r = call(op, o);
      var res = r.ok ? shape(r) : {};
      res.errMsg = op + (r.ok ? ':ok' : ':fail ' + r.err);
      if (typeof o.success !== 'function' && typeof o.fail !== 'function' && typeof o.complete !== 'function') {
        return new Promise(function (resolve, reject) {
          setTimeout(function () { (r.ok ? resolve : reject)(res); }, 0);
        });
      }
      deliver(o, r.ok, res);
    };
  }

  wx.saveFile = legacy('saveFile', shapes.saveFile);
  wx.getSavedFileList = legacy('getSavedFileList', shapes.getSavedFileList);
  wx.removeSavedFile = legacy('removeSavedFile', function () { return {}; });
  wx.getFileInfo = legacy('getFileInfo', shapes.getFileInfo);
  wx.getSavedFileInfo = function (o) {
    o = o || {};
    var r = call('stat', { path: o.filePath });
    var res = r.ok && r.stats ? { size: r.stats.size, createTime: r.stats.lastModifiedTime } : {};
    res.errMsg = 'getSavedFileInfo' + (r.ok ? ':ok' : ':fail ' + r.err);
    deliver(o, r.ok, res);
  };
})();
