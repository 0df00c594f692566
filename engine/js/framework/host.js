// APIs only the embedding host can perform travel as "hostCall" host events; the host answers
// later with the call's id and the engine calls __resolveHostCall. Also the navigation-bar
// APIs, which only pass an intention to the host.
var __hostCallSeq = 0;
var __hostPending = {};
var __hostApis = {};
// Per API hooks: `prepare` (args, go, fail) sees the call's arguments before the host does and
// sends them with go(args) or ends the call with fail(errMsg); a one-argument prepare returns
// the arguments to send. `finish` (result) may replace a successful result.
var __hostCallHooks = {};
var __hostApiSteps = __hostCallHooks;

function __hostShortName(api) {
  var i = api.lastIndexOf('.');
  return i < 0 ? api : api.slice(i + 1);
}

function __hostHasCallbacks(o) {
  return !!o && typeof o === 'object' &&
    (typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function');
}

// Delivers an outcome on the next timer turn: a promise without callbacks, else success or
// fail, then complete.
function __deliverLater(options, ok, res) {
  if (!__hostHasCallbacks(options)) {
    return new Promise(function (resolve, reject) {
      setTimeout(function () { (ok ? resolve : reject)(res); }, 0);
    });
  }
  setTimeout(function () { __runCallbacks(options, ok, res); }, 0);
  return undefined;
}

function __runCallbacks(options, ok, res) {
  try {
    if (ok && typeof options.success === 'function') options.success(res);
    if (!ok && typeof options.fail === 'function') options.fail(res);
  } catch (e) {
    console.error(e);
  }
  try {
    if (typeof options.complete === 'function') options.complete(res);
  } catch (e) {
    console.error(e);
  }
}

function __emitHostEvent(record) {
  if (typeof __native_host_event !== 'function') return '';
  try {
    return __native_host_event(JSON.stringify(record));
  } catch (e) {
    console.error(e);
    return '';
  }
}

function __syncOk(options, name, result) {
  var res = result && typeof result === 'object' ? result : {};
  res.errMsg = name + ':ok';
  if (!__hostHasCallbacks(options)) return Promise.resolve(res);
  setTimeout(function () { __runCallbacks(options, true, res); }, 0);
  return undefined;
}

function __hostArgs(options) {
  var args = {};
  if (!options || typeof options !== 'object') return args;
  Object.keys(options).forEach(function (k) {
    if (typeof options[k] !== 'function') args[k] = options[k];
  });
  return args;
}

function __hostCall(api, options) {
  api = String(api);
  options = options && typeof options === 'object' ? options : {};
  var name = __hostShortName(api);
  var hook = __hostCallHooks[api] || {};
  var args = __hostArgs(options);
  var entry = { api: api, name: name, options: options, finish: hook.finish };
  var promise;
  if (!__hostHasCallbacks(options)) {
    promise = new Promise(function (resolve, reject) { entry.resolve = resolve; entry.reject = reject; });
  }
  var settled = false;
  function failLater(res) {
    setTimeout(function () {
      if (entry.reject) entry.reject(res);
      else __runCallbacks(options, false, res);
    }, 0);
  }
  function send(sent) {
    if (settled) return;
    settled = true;
    var id = ++__hostCallSeq;
    var record = { type: 'hostCall', id: id, api: api, args: sent && typeof sent === 'object' ? sent : args };
    if (typeof __mpNs === 'string' && __mpNs !== '' && __mpNs !== 'wx') record.platform = __mpNs;
    __hostPending[id] = entry;
    // The host-event queue refused the call: nobody will ever answer it.
    if (__emitHostEvent(record) === 'full') {
      delete __hostPending[id];
      failLater({ errMsg: name + ':fail 宿主事件队列已满' });
    }
  }
  function fail(message) {
    if (settled) return;
    settled = true;
    failLater({ errMsg: String(message) });
  }
  if (typeof hook.prepare === 'function') {
    try {
      if (hook.prepare.length >= 2) hook.prepare(args, send, fail);
      else send(hook.prepare(args) || args);
    } catch (e) {
      console.error(e);
      send(args);
    }
  } else {
    send(args);
  }
  return promise;
}

function __hostNotClaimed(api, options) {
  return __deliverLater(options, false,
    { errMsg: __hostShortName(api) + ':fail 当前宿主未实现（宿主可在创建选项 hostApis 里接管 ' + api + '）' });
}

function __hostInvoke(api, options) {
  api = String(api);
  if (Object.prototype.hasOwnProperty.call(__hostApis, api)) return __hostCall(api, options);
  return __hostNotClaimed(api, options);
}

function __installHostApis(names) {
  if (!Array.isArray(names)) return;
  names.forEach(function (n) {
    if (typeof n !== 'string' || n === '' || n.slice(0, 2) === '__') return;
    __hostApis[n] = true;
    if (n.indexOf('.') < 0) wx[n] = function (options) { return __hostCall(n, options); };
  });
}

function __resolveHostCall(id, ok, resultJson) {
  if (!Object.prototype.hasOwnProperty.call(__hostPending, id)) return false;
  var entry = __hostPending[id];
  delete __hostPending[id];
  var res;
  var text = resultJson === undefined || resultJson === null ? '' : String(resultJson);
  if (text === '') {
    res = {};
  } else {
    try {
      var v = JSON.parse(text);
      res = v !== null && typeof v === 'object' && !Array.isArray(v) ? v : { data: v };
    } catch (e) {
      res = { data: text };
    }
  }
  if (res.errMsg === undefined) res.errMsg = entry.name + (ok ? ':ok' : ':fail');
  if (ok && typeof entry.finish === 'function') {
    try { res = entry.finish(res) || res; } catch (e) { console.error(e); }
  }
  if (entry.resolve) {
    (ok ? entry.resolve : entry.reject)(res);
  } else {
    __runCallbacks(entry.options, !!ok, res);
  }
  return true;
}

wx.setNavigationBarTitle = function (options) {
  options = options || {};
  var t = options.title;
  __emitHostEvent({ type: 'navigationBar', title: t === null || t === undefined ? '' : String(t) });
  return __syncOk(options, 'setNavigationBarTitle');
};
wx.setNavigationBarColor = function (options) {
  options = options || {};
  var ev = { type: 'navigationBar' };
  if (options.frontColor !== undefined) ev.frontColor = String(options.frontColor);
  if (options.backgroundColor !== undefined) ev.backgroundColor = String(options.backgroundColor);
  if (options.animation && typeof options.animation === 'object') {
    var a = options.animation;
    ev.animation = { duration: typeof a.duration === 'number' ? a.duration : 0, timingFunc: typeof a.timingFunc === 'string' ? a.timingFunc : 'linear' };
  }
  __emitHostEvent(ev);
  return __syncOk(options, 'setNavigationBarColor');
};
wx.showNavigationBarLoading = function (options) {
  __emitHostEvent({ type: 'navigationBar', loading: true });
  return __syncOk(options, 'showNavigationBarLoading');
};
wx.hideNavigationBarLoading = function (options) {
  __emitHostEvent({ type: 'navigationBar', loading: false });
  return __syncOk(options, 'hideNavigationBarLoading');
};
