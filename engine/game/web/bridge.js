// The page bridge of a web game: the message channel to the native side, the console and log
// pipe, the global proxy that package modules see as GameGlobal/window, the framework globals
// from __wgBoot, the __native_* functions and the start sequence. Runs first in the page.
(function () {
  var g = window;
  var boot = g.__wgBoot || {};

  // The browser's own functions, kept before any game code can replace the globals.
  var N = {
    XHR: g.XMLHttpRequest,
    fetch: g.fetch ? g.fetch.bind(g) : null,
    WebSocket: g.WebSocket,
    Image: g.Image,
    Worker: g.Worker,
    AudioContext: g.AudioContext || g.webkitAudioContext,
    FontFace: g.FontFace,
    WebAssembly: g.WebAssembly,
    createElement: document.createElement.bind(document)
  };
  g.__wgNative = N;
  g.__wgNativeRaf = g.requestAnimationFrame.bind(g);

  var hook = typeof g.__wgResHook === 'function' ? g.__wgResHook : null;
  function res(path) { return hook ? hook(path) : path; }
  g.__wgRes = res;

  // Transport.
  var ios = !!(g.webkit && g.webkit.messageHandlers && g.webkit.messageHandlers.wg);
  var android = !ios && !!(g.__wgAndroid && typeof g.__wgAndroid.call === 'function');
  g.__wgIOS = ios;
  g.__wgIsAndroid = android;
  var outbox = [];
  var flushScheduled = false;
  var batch = 0;

  function message(name, args) {
    return JSON.stringify({ n: String(name), a: args ? Array.prototype.slice.call(args) : [] });
  }

  function flushPosts() {
    flushScheduled = false;
    if (outbox.length === 0) return;
    var body = outbox.join('\n');
    outbox = [];
    batch += 1;
    try {
      N.fetch(res('/__wg/post?seq=' + batch), {
        method: 'POST', body: body, keepalive: body.length < 60000
      }).catch(function () {});
    } catch (e) {}
  }

  g.__wgPost = function (name, args) {
    var text = message(name, args);
    if (ios) { g.webkit.messageHandlers.wg.postMessage(text); return; }
    if (android) { g.__wgAndroid.post(text); return; }
    outbox.push(text);
    if (!flushScheduled) {
      flushScheduled = true;
      Promise.resolve().then(flushPosts);
    }
  };

  g.__wgSync = function (name, args) {
    var text = message(name, args);
    if (ios) { var a = g.prompt('__wg', text); return a === null ? '' : a; }
    if (android) { var b = g.__wgAndroid.call(text); return b === null || b === undefined ? '' : String(b); }
    flushPosts();
    var xhr = new N.XHR();
    xhr.open('POST', res('/__wg/sync?after=' + batch), false);
    xhr.send(text);
    return xhr.responseText || '';
  };

  // Polling the local server for native snippets, one poll at a time.
  function poll() {
    N.fetch(res('/__wg/poll')).then(function (r) { return r.text(); }).then(function (code) {
      if (code) {
        try { (0, eval)(code); } catch (e) { report('[ERROR] ', e); }
      }
    }).catch(function () {}).then(function () { setTimeout(poll, 8); });
  }

  // Logs.
  var pending = [];
  var dropped = 0;
  var flushTimer = null;
  var early = [];
  function flushLogs() {
    if (flushTimer !== null) { clearTimeout(flushTimer); flushTimer = null; }
    if (pending.length === 0 && dropped === 0) return;
    var lines = pending;
    if (dropped > 0) lines = ['…丢弃 ' + dropped + ' 行日志（每帧最多 500 行）'].concat(lines);
    pending = [];
    dropped = 0;
    g.__wgPost('log', [lines.join('\n')]);
  }
  g.__wgFlushLogs = flushLogs;
  g.__wgLogEarly = function () { var e = early; early = []; return e; };

  function pipe(line) {
    line = String(line);
    if (line.length > 4096) line = line.slice(0, 4096) + '…（截断 ' + (line.length - 4096) + ' 字符）';
    if (pending.length < 500) pending.push(line); else dropped += 1;
    if (flushTimer === null) flushTimer = setTimeout(flushLogs, 0);
    if (typeof g.__wgLogTap === 'function') {
      try { g.__wgLogTap(line); } catch (e) {}
    } else if (early.length < 200) {
      early.push(line);
    }
  }

  function format(v) {
    if (v instanceof Error) {
      return (v.name || 'Error') + ': ' + v.message + (v.stack ? '\n' + v.stack : '');
    }
    if (v !== null && typeof v === 'object') {
      try { return JSON.stringify(v); } catch (e) { return String(v); }
    }
    return String(v);
  }
  function formatAll(args) {
    var out = [];
    for (var i = 0; i < args.length; i++) out.push(format(args[i]));
    return out.join(' ');
  }

  var browserConsole = g.console;
  function logger(method, prefix) {
    return function () {
      try { browserConsole[method].apply(browserConsole, arguments); } catch (e) {}
      pipe(prefix + formatAll(arguments));
    };
  }
  var con = {};
  ['log', 'info', 'debug', 'dir', 'trace', 'table', 'group', 'groupCollapsed'].forEach(function (m) {
    con[m] = logger(browserConsole[m] ? m : 'log', '');
  });
  con.warn = logger('warn', '[WARN] ');
  con.error = logger('error', '[ERROR] ');
  con.groupEnd = function () {};
  con.assert = function (ok) {
    if (ok) return;
    con.error.apply(null, ['Assertion failed:'].concat(Array.prototype.slice.call(arguments, 1)));
  };
  ['count', 'countReset', 'time', 'timeEnd', 'timeLog', 'profile', 'profileEnd', 'clear'].forEach(function (m) {
    con[m] = function () {
      try { if (browserConsole[m]) browserConsole[m].apply(browserConsole, arguments); } catch (e) {}
    };
  });
  g.console = con;
  g.__native_print = function (line) { pipe(String(line)); };
  g.__console_buffer = { push: function () { return 0; }, length: 0 };
  g.__print_buffer = [];

  function report(prefix, e) {
    pipe(prefix + format(e));
  }

  g.__wgFatal = function (where, e) {
    var msg = e && e.message !== undefined ? String(e.message) : String(e);
    var stack = e && e.stack ? String(e.stack) : '';
    pipe('[ERROR] 高性能模式 ' + where + '：' + msg + (stack ? '\n' + stack : ''));
    g.__wgPost('error', ['script', where + '：' + msg, stack]);
  };

  g.addEventListener('error', function (ev) {
    var err = ev.error;
    var msg = err && err.message ? String(err.message) : (ev.message || 'Script error');
    var stack = err && err.stack ? String(err.stack) : [ev.filename, ev.lineno, ev.colno].join(':');
    pipe('[ERROR] ' + (err && err.name ? err.name + ': ' : '') + msg + '\n' + stack);
    g.__wgPost('error', ['script', msg, stack]);
    if (typeof g.__gameDispatchError === 'function') g.__gameDispatchError(msg, stack);
  });
  g.addEventListener('unhandledrejection', function (ev) {
    if (typeof g.__gameDispatchRejection === 'function'
        && g.__gameDispatchRejection(ev.reason, ev.promise) > 0) {
      ev.preventDefault();
      return;
    }
    pipe('[ERROR] Uncaught (in promise) ' + format(ev.reason));
  });

  g.__wgCall = function (fn, args) {
    try {
      return fn.apply(null, args || []);
    } catch (e) {
      pipe('[ERROR] ' + format(e));
      if (typeof g.__gameDispatchError === 'function') {
        g.__gameDispatchError(e && e.message !== undefined ? String(e.message) : String(e),
          e && e.stack ? String(e.stack) : '');
      }
    }
  };

  // The global proxy that package modules see as GameGlobal, window, self, globalThis, global.
  var shadow = Object.create(null);
  var selfNames = { window: 1, self: 1, GameGlobal: 1, globalThis: 1 };
  var eventNames = { addEventListener: 1, removeEventListener: 1, dispatchEvent: 1 };
  var bound = new Map();
  var realDocument = document;
  var fakeDocument = null;
  var docDispatch = realDocument.dispatchEvent;
  var docAdd = realDocument.addEventListener;
  var docRemove = realDocument.removeEventListener;
  function isNativeFunction(f) {
    if (typeof f !== 'function' || f.prototype !== undefined) return false;
    try { return /\{\s*\[native code\]\s*\}$/.test(Function.prototype.toString.call(f)); } catch (e) { return false; }
  }
  function installDocument(value) {
    if (value === realDocument || (value && typeof Node !== 'undefined' && value instanceof Node)) {
      fakeDocument = null;
      delete realDocument.dispatchEvent;
      delete realDocument.addEventListener;
      delete realDocument.removeEventListener;
      return;
    }
    fakeDocument = value;
    realDocument.dispatchEvent = function (ev) {
      if (ev instanceof Event) {
        try { return docDispatch.call(realDocument, ev); } catch (e) { if (!(e instanceof TypeError)) throw e; }
      }
      if (fakeDocument && typeof fakeDocument.dispatchEvent === 'function') {
        var r = fakeDocument.dispatchEvent(ev);
        return r === undefined ? true : r;
      }
      return true;
    };
    realDocument.addEventListener = function () {
      var target = fakeDocument && typeof fakeDocument.addEventListener === 'function' ? fakeDocument : null;
      return target ? target.addEventListener.apply(target, arguments) : docAdd.apply(realDocument, arguments);
    };
    realDocument.removeEventListener = function () {
      if (fakeDocument && typeof fakeDocument.removeEventListener === 'function') {
        fakeDocument.removeEventListener.apply(fakeDocument, arguments);
      }
      return docRemove.apply(realDocument, arguments);
    };
  }
  var proxy = new Proxy({}, {
    get: function (t, name) {
      if (typeof name === 'string') {
        if (name in shadow) return shadow[name];
        if (eventNames[name]) return undefined;
        if (selfNames[name]) return proxy;
      }
      var v = g[name];
      if (isNativeFunction(v)) {
        var b = bound.get(v);
        if (!b) { b = v.bind(g); bound.set(v, b); }
        return b;
      }
      return v;
    },
    set: function (t, name, value) {
      if (typeof name === 'string' && (name === 'location' || eventNames[name] || selfNames[name])) {
        shadow[name] = value;
        return true;
      }
      if (name === 'document') installDocument(value);
      var ok = false;
      try { ok = Reflect.set(g, name, value); } catch (e) { ok = false; }
      if (ok && g[name] === value) { delete shadow[name]; return true; }
      shadow[name] = value;
      return true;
    },
    has: function (t, name) {
      if (typeof name === 'string' && eventNames[name]) return false;
      return name in shadow || name in g;
    },
    deleteProperty: function (t, name) {
      delete shadow[name];
      try { delete g[name]; } catch (e) {}
      return true;
    },
    defineProperty: function (t, name, desc) {
      if (name !== 'location') {
        try { Object.defineProperty(g, name, desc); return true; } catch (e) {}
      }
      shadow[name] = 'value' in desc ? desc.value : (desc.get ? desc.get.call(proxy) : undefined);
      return true;
    },
    getOwnPropertyDescriptor: function (t, name) {
      if (name in shadow) return { value: shadow[name], writable: true, enumerable: true, configurable: true };
      var d = Object.getOwnPropertyDescriptor(g, name);
      if (d) d.configurable = true;
      return d;
    },
    ownKeys: function () {
      var keys = Reflect.ownKeys(g);
      for (var k in shadow) if (keys.indexOf(k) < 0) keys.push(k);
      return keys;
    },
    getPrototypeOf: function () { return Object.getPrototypeOf(g); }
  });
  g.__wgG = proxy;

  // Framework globals from the boot configuration.
  g.__hostSystemInfo = boot.info;
  g.__projectAppId = boot.appId;
  g.__hostLaunchOptions = boot.launch;
  g.__networkTimeout = boot.networkTimeout;
  g.__gameSubpackages = boot.subpackages;
  g.__gameEntrySub = boot.entrySub ? boot.entrySub.name : null;
  g.__gameMainBytes = boot.mainBytes;
  g.__gameWorkersSubpackage = !!boot.workersSubpackage;
  g.__gamePlugins = boot.plugins || {};

  // Base64.
  function bytesOf(v) {
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return new Uint8Array(0);
  }
  g.__wgB64Encode = function (buffer) {
    var bytes = bytesOf(buffer);
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(parts.join(''));
  };
  g.__wgB64Decode = function (text) {
    var bin = atob(String(text).replace(/\s+/g, ''));
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  };

  // Storage: the page keeps its own copy; changes are posted.
  var store = Object.assign(Object.create(null), boot.storage || {});
  g.__native_storage_get = function (k) { k = String(k); return k in store ? store[k] : ''; };
  g.__native_storage_set = function (k, v) { k = String(k); v = String(v); store[k] = v; g.__wgPost('storage_set', [k, v]); };
  g.__native_storage_remove = function (k) { k = String(k); delete store[k]; g.__wgPost('storage_remove', [k]); };
  g.__native_storage_clear = function () { store = Object.create(null); g.__wgPost('storage_clear', []); };
  g.__native_storage_keys = function () { return JSON.stringify(Object.keys(store)); };
  g.__native_storage_size = function () {
    var n = 0;
    function len(s) { return unescape(encodeURIComponent(s)).length; }
    for (var k in store) n += len(k) + len(store[k]);
    return String(n);
  };

  function strings(args) {
    var out = [];
    for (var i = 0; i < args.length; i++) out.push(args[i] === undefined || args[i] === null ? '' : String(args[i]));
    return out;
  }
  ['fs', 'temp_write', 'image_info', 'compress_image', 'video_info', 'local_ip', 'clipboard_get'].forEach(function (n) {
    g['__native_' + n] = function () { return g.__wgSync(n, strings(arguments)); };
  });
  ['temp_remove', 'clipboard_set', 'request', 'download', 'upload'].forEach(function (n) {
    g['__native_' + n] = function () { g.__wgPost(n, strings(arguments)); return 'undefined'; };
  });
  if (!ios) {
    g.__native_fs_raw = function (op, json, bytes) {
      var args = [String(op), json === undefined ? '' : String(json)];
      if (bytes !== undefined && bytes !== null) args.push(g.__wgB64Encode(bytes));
      var answer = g.__wgSync('fs_raw', args);
      var parsed = null;
      try { parsed = JSON.parse(answer); } catch (e) { parsed = null; }
      if (!parsed || parsed.binId === undefined) return [answer, null];
      var xhr = new N.XHR();
      xhr.open('GET', res('/__wg/bin/' + parsed.binId), false);
      xhr.overrideMimeType('text/plain; charset=x-user-defined');
      xhr.send();
      var text = xhr.responseText || '';
      var out = new Uint8Array(text.length);
      for (var i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
      return [answer, out.buffer];
    };
  }
  g.__native_host_event = function (json) { g.__wgPost('host_event', [String(json)]); };
  g.__native_host_request = function (kind, json) {
    kind = String(kind);
    json = json === undefined ? '' : String(json);
    if (typeof g.__wgHostRequest === 'function' && g.__wgHostRequest(kind, json)) return 'undefined';
    g.__wgPost('host_request', [kind, json]);
    return 'undefined';
  };
  function takeBytes(name) {
    return function (id) {
      var answer = g.__wgSync(name, [String(id)]);
      return answer ? g.__wgB64Decode(answer) : null;
    };
  }
  g.__net_take_bytes = takeBytes('net_take_bytes');
  g.__net_take_chunk = takeBytes('net_take_chunk');
  g.__native_random = function (n) {
    n = Math.floor(Number(n));
    if (!(n >= 0)) n = 0;
    if (n > 65536) n = 65536;
    var bytes = new Uint8Array(n);
    for (var i = 0; i < n; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    return g.__wgB64Encode(bytes);
  };
  g.__native_b64_encode = function (b) { return g.__wgB64Encode(b); };
  g.__native_b64_decode = function (t) { return g.__wgB64Decode(t); };
  g.__native_text_encode = function (text) { return new TextEncoder().encode(String(text)).buffer; };
  g.__native_text_decode = function (bytes, encoding) {
    var view = bytesOf(bytes);
    try { return new TextDecoder(encoding ? String(encoding) : 'utf-8').decode(view); } catch (e) {
      return new TextDecoder('utf-8').decode(view);
    }
  };

  // URLs of the page.
  function encodePieces(path) {
    return path.split('/').map(encodeURIComponent).join('/');
  }
  g.__wgUrl = function (src) {
    src = src === undefined || src === null ? '' : String(src);
    if (src === '') return '';
    var lower = src.slice(0, 9).toLowerCase();
    if (lower.indexOf('data:') === 0 || lower.indexOf('blob:') === 0) return src;
    if (lower.indexOf('wxfile://') === 0) return res('/__wg/file/' + encodePieces(src.slice(9)));
    if (/^https?:\/\//i.test(src)) return res('/__wg/proxy?u=' + encodeURIComponent(src));
    if (src.indexOf('//') === 0) return res('/__wg/proxy?u=' + encodeURIComponent('https:' + src));
    var p = src;
    if (p.indexOf('./') === 0) p = p.slice(2);
    p = p.replace(/^\/+/, '');
    return res('/' + encodePieces(p));
  };

  // Start.
  function addScript(src, where) {
    var s = N.createElement('script');
    s.async = false;
    s.src = res(src);
    s.onerror = function () { g.__wgFatal(where, new Error('加载失败')); };
    document.head.appendChild(s);
  }
  g.__wgStart = function () {
    if (boot.hostApis && boot.hostApis.length && typeof g.__installHostApis === 'function') {
      g.__installHostApis(boot.hostApis);
    }
    (boot.pluginScripts || []).forEach(function (key) {
      addScript('/__wg/p/' + encodePieces(key) + '.js', 'plugin ' + key);
    });
    (boot.modules || []).forEach(function (key) {
      addScript('/__wg/m/' + encodePieces(key) + '.js', 'module ' + key);
    });
    addScript('/__wg/entry.js', 'entry');
  };
  g.__wgRunEntry = function (run) {
    try {
      run();
    } catch (e) {
      pipe('[ERROR] ' + format(e));
      g.__wgPost('error', ['script', e && e.message !== undefined ? String(e.message) : String(e),
        e && e.stack ? String(e.stack) : '']);
      if (typeof g.__gameDispatchError === 'function') {
        g.__gameDispatchError(e && e.message !== undefined ? String(e.message) : String(e), e && e.stack ? String(e.stack) : '');
      }
    }
    flushLogs();
    g.__wgPost('host_event', [JSON.stringify({ type: 'started' })]);
  };

  if (!ios && !android) poll();
})();
