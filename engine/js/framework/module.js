// CommonJS modules for the program's scripts: factories registered by path, run once on first
// require (app and page scripts run again each time through __runAsModule).
(function (g) {
  if (typeof globalThis !== 'undefined') {
    if (typeof globalThis.global === 'undefined') globalThis.global = globalThis;
    if (typeof globalThis.self === 'undefined') globalThis.self = globalThis;
  }
})(this);

// No prototype: a request such as 'constructor' or 'toString' must not find Object's members.
var __modules = Object.create(null);
var __moduleCache = Object.create(null);

function __normalizePath(path) {
  var parts = String(path).split('/');
  var kept = [];
  for (var i = 0; i < parts.length; i++) {
    var p = parts[i];
    if (p === '' || p === '.') continue;
    if (p === '..') { if (kept.length) kept.pop(); continue; }
    kept.push(p);
  }
  return kept.join('/');
}

function __stripJs(key) {
  return key.length > 3 && key.slice(-3) === '.js' ? key.slice(0, -3) : key;
}

function __dirname(key) {
  var i = key.lastIndexOf('/');
  return i < 0 ? '' : key.slice(0, i);
}

function __resolveModulePath(currentDir, request) {
  request = String(request);
  var joined;
  if (request.charAt(0) === '/') joined = request.slice(1);
  else joined = currentDir ? currentDir + '/' + request : request;
  return __stripJs(__normalizePath(joined));
}

function __defineModule(path, factory) {
  __modules[__stripJs(__normalizePath(path))] = factory;
}

function __localRequire(key) {
  var dir = __dirname(key);
  return function (request) { return __require(dir, request); };
}

function __runRedefined(key, previous, record, localRequire) {
  var now = __modules[key];
  if (!now || now === previous || !now.__wxDefine) return;
  __moduleCache[key] = record;
  try {
    now.call(record.exports, record, record.exports, localRequire);
  } catch (e) {
    if (__moduleCache[key] === record) delete __moduleCache[key];
    throw e;
  }
}

function __require(currentDir, request) {
  var key = __resolveModulePath(currentDir, request);
  if (Object.prototype.hasOwnProperty.call(__moduleCache, key)) return __moduleCache[key].exports;
  var factory = __modules[key];
  if (!factory) throw new Error('Cannot find module: ' + request + ' (resolved: ' + key + ')');
  var record = { exports: {} };
  __moduleCache[key] = record;
  var localRequire = __localRequire(key);
  try {
    factory.call(record.exports, record, record.exports, localRequire);
    __runRedefined(key, factory, record, localRequire);
  } catch (e) {
    if (__moduleCache[key] === record) delete __moduleCache[key];
    throw e;
  }
  return record.exports;
}

function require(request) { return __require('', request); }

function __runAsModule(path, factory) {
  var key = __stripJs(__normalizePath(path));
  var record = { exports: {} };
  var localRequire = __localRequire(key);
  var previous = __modules[key];
  factory.call(record.exports, record, record.exports, localRequire);
  __runRedefined(key, previous, record, localRequire);
  return record.exports;
}
