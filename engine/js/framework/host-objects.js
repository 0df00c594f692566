// Objects whose methods need abilities only the embedding host has: maps, cameras, live
// players and pushers, NFC, media recording, video decoding, media containers and global
// payment. Their methods go to the host as "<Class>.<method>" calls (which fail at once
// unless the host claimed that name in hostApis); a few are served by the engine when the
// host renders the component into the page. The host pushes the objects' own events back
// through __dispatchContextEvent.
(function () {
  var g = globalThis;
  var hasOwn = function (o, k) { return Object.prototype.hasOwnProperty.call(o, k); };

  // Listeners per "<Class>#<contextId>#<event>".
  var listeners = {};
  function listenerKey(cls, id, event) { return cls + '#' + (id === undefined || id === null ? '' : String(id)) + '#' + String(event); }
  function listen(cls, id, event, fn) {
    if (typeof fn !== 'function') return;
    var k = listenerKey(cls, id, event);
    (listeners[k] = listeners[k] || []).push(fn);
  }
  function unlisten(cls, id, event, fn) {
    var k = listenerKey(cls, id, event);
    if (!hasOwn(listeners, k)) return;
    if (typeof fn !== 'function') { delete listeners[k]; return; }
    listeners[k] = listeners[k].filter(function (f) { return f !== fn; });
    if (listeners[k].length === 0) delete listeners[k];
  }
  function once(cls, id, event, fn) {
    var wrapped = function (data) { unlisten(cls, id, event, wrapped); fn(data); };
    listen(cls, id, event, wrapped);
  }

  g.__dispatchContextEvent = function (record) {
    record = record && typeof record === 'object' ? record : {};
    var k = listenerKey(record.context, record.contextId, record.event);
    var list = hasOwn(listeners, k) ? listeners[k].slice() : [];
    if (list.length === 0) return 0;
    var data = record.data !== undefined && record.data !== null ? record.data : {};
    if (record.event === 'cameraFrame' && data && typeof data.data === 'string' && typeof __b64decode === 'function')
      data.data = __b64decode(data.data);
    for (var i = 0; i < list.length; i++) {
      try { list[i](data); } catch (e) { console.error(e); }
    }
    return list.length;
  };

  // The id the host finds its control by: the component's id, and the instance key of the
  // custom component it lives in when one was given.
  function contextId(id, instance) {
    var text = id === undefined || id === null ? '' : String(id);
    if (instance && typeof instance === 'object' && instance.__key !== undefined && instance.__key !== null && instance.__key !== '')
      text += '@' + String(instance.__key);
    return text;
  }

  function forward(target, cls, id, names) {
    names.forEach(function (name) {
      target[name] = function (options) {
        var copy = {};
        if (options && typeof options === 'object')
          Object.keys(options).forEach(function (k) { copy[k] = options[k]; });
        copy.contextId = id;
        return __hostInvoke(cls + '.' + name, copy);
      };
    });
  }
  function evented(target, cls, id) {
    target.on = function (event, fn) { listen(cls, id, event, fn); };
    target.off = function (event, fn) { unlisten(cls, id, event, fn); };
  }
  function hasCallbacks(o) {
    return !!o && typeof o === 'object' && (typeof o.success === 'function' || typeof o.fail === 'function' || typeof o.complete === 'function');
  }
  function callback(options, name, res) {
    if (!options || typeof options[name] !== 'function') return;
    try { options[name](res); } catch (e) { console.error(e); }
  }

  // Requests the engine answers itself, by kind: a sequence counter and the callers waiting.
  function engineRequests(kind) {
    var seq = 0;
    var pending = {};
    return {
      send: function (request, options, promised) {
        seq += 1;
        request.seq = seq;
        var entry = { options: options || {} };
        var promise;
        if (promised && !hasCallbacks(options)) promise = new Promise(function (resolve, reject) { entry.resolve = resolve; entry.reject = reject; });
        pending[seq] = entry;
        __native_host_request(kind, JSON.stringify(request));
        return promise;
      },
      reply: function (s, ok, result) {
        if (!hasOwn(pending, s)) return false;
        var entry = pending[s];
        delete pending[s];
        var res = result !== null && typeof result === 'object' ? result : {};
        callback(entry.options, ok ? 'success' : 'fail', res);
        callback(entry.options, 'complete', res);
        if (entry.resolve) (ok ? entry.resolve : entry.reject)(res);
        return true;
      }
    };
  }
  var live = engineRequests('livePlayer');
  var camera = engineRequests('cameraFrame');
  g.__liveReply = function (s, ok, result) { return live.reply(s, ok, result); };
  g.__cameraReply = function (s, ok, result) { return camera.reply(s, ok, result); };
  var nativeRequests = function () { return typeof __native_host_request === 'function'; };

  wx.createMapContext = function (mapId, instance) {
    var id = contextId(mapId, instance);
    var ctx = { __contextId: id };
    forward(ctx, 'MapContext', id, ['addArc', 'addCustomLayer', 'addGroundOverlay', 'addMarkers',
      'addVisualLayer', 'eraseLines', 'executeVisualLayerCommand', 'fromScreenLocation',
      'getCenterLocation', 'getRegion', 'getRotate', 'getScale', 'getSkew', 'includePoints',
      'initMarkerCluster', 'moveAlong', 'moveToLocation', 'openMapApp', 'removeArc',
      'removeCustomLayer', 'removeGroundOverlay', 'removeMarkers', 'removeVisualLayer',
      'setBoundary', 'setCenterOffset', 'setLocMarkerIcon', 'toScreenLocation', 'translateMarker',
      'updateGroundOverlay']);
    evented(ctx, 'MapContext', id);
    return ctx;
  };

  wx.createCameraContext = function () {
    var ctx = {};
    forward(ctx, 'CameraContext', '', ['setZoom', 'stopRecord', 'takePhoto']);
    ctx.startRecord = function (options) {
      var copy = {};
      if (options && typeof options === 'object')
        Object.keys(options).forEach(function (k) { if (k !== 'timeoutCallback') copy[k] = options[k]; });
      var timeout = options && options.timeoutCallback;
      if (typeof timeout === 'function') {
        once('CameraContext', '', 'recordTimeout', function () {
          __hostInvoke('CameraContext.stopRecord', { contextId: '', success: timeout, fail: timeout });
        });
      }
      copy.contextId = '';
      return __hostInvoke('CameraContext.startRecord', copy);
    };
    ctx.onCameraFrame = function (fn) {
      listen('CameraContext', '', 'cameraFrame', fn);
      var listener = {};
      if (g.__sameLayerCamera === true && nativeRequests()) {
        listener.start = function (options) { camera.send({ op: 'start' }, options, false); };
        listener.stop = function (options) { camera.send({ op: 'stop' }, options, false); };
      } else {
        forward(listener, 'CameraFrameListener', '', ['start', 'stop']);
      }
      return listener;
    };
    return ctx;
  };

  // A frame of the host's camera arrived in the engine: its bytes wait in the binary stash.
  g.__cameraFrameArrived = function (width, height) {
    var data = typeof __native_bin_take === 'function' ? __native_bin_take(3, 0) : null;
    if (!data) return 0;
    return g.__dispatchContextEvent({ context: 'CameraContext', contextId: '', event: 'cameraFrame',
      data: { width: width, height: height, data: data } });
  };

  wx.createLivePlayerContext = function (playerId, instance) {
    var id = contextId(playerId, instance);
    var ctx = { __contextId: id };
    var names = ['exitBackgroundPlayback', 'exitCasting', 'exitFullScreen', 'exitPictureInPicture',
      'mute', 'pause', 'play', 'reconnectCasting', 'requestBackgroundPlayback', 'requestFullScreen',
      'resume', 'snapshot', 'startCasting', 'stop', 'switchCasting'];
    forward(ctx, 'LivePlayerContext', id, names);
    if (g.__sameLayerLive === true && nativeRequests()) {
      ['play', 'stop', 'pause', 'resume', 'mute', 'requestFullScreen', 'exitFullScreen', 'snapshot'].forEach(function (name) {
        ctx[name] = function (options) {
          var request = { id: playerId === undefined || playerId === null ? '' : String(playerId), type: name };
          ['direction', 'quality', 'sourceType'].forEach(function (k) {
            if (options && options[k] !== undefined) request[k] = options[k];
          });
          return live.send(request, options, true);
        };
      });
    }
    return ctx;
  };

  wx.createLivePusherContext = function (instance) {
    var id = contextId('', instance);
    var ctx = { __contextId: id };
    forward(ctx, 'LivePusherContext', id, ['applyBlusherStickMakeup', 'applyEyeBrowMakeup',
      'applyEyeShadowMakeup', 'applyFaceContourMakeup', 'applyFilter', 'applyLipStickMakeup',
      'applySticker', 'clearFilters', 'clearMakeups', 'clearStickers', 'getMaxZoom', 'pause',
      'pauseBGM', 'playBGM', 'resume', 'resumeBGM', 'sendMessage', 'setBGMVolume', 'setMICVolume',
      'setZoom', 'snapshot', 'start', 'startPreview', 'stop', 'stopBGM', 'stopPreview',
      'switchCamera', 'toggleTorch']);
    ctx.onCustomRendererEvent = function (event, fn) { listen('LivePusherContext', id, event, fn); };
    ctx.exitPictureInPicture = function (options) {
      g.__pipExitRequest = true;
      var res = { errMsg: 'exitPictureInPicture:ok' };
      callback(options, 'success', res);
      callback(options, 'complete', res);
    };
    ctx.createOffscreenCanvas = function () {
      return wx.createOffscreenCanvas({ type: '2d', width: 720, height: 1280 });
    };
    return ctx;
  };

  var nfcCommon = ['close', 'connect', 'getMaxTransceiveLength', 'isConnected', 'setTimeout', 'transceive'];
  var nfcTechs = {
    IsoDep: nfcCommon.concat(['getHistoricalBytes']),
    MifareClassic: nfcCommon,
    MifareUltralight: nfcCommon,
    NfcA: nfcCommon.concat(['getAtqa', 'getSak']),
    NfcB: nfcCommon,
    NfcF: nfcCommon,
    NfcV: nfcCommon,
    Ndef: ['close', 'connect', 'isConnected', 'setTimeout', 'writeNdefMessage']
  };
  var nfcAdapter = null;
  wx.getNFCAdapter = function () {
    if (nfcAdapter) return nfcAdapter;
    var adapter = {
      tech: { isoDep: 'ISO-DEP', mifareClassic: 'MIFARE-Classic', mifareUltralight: 'MIFARE-Ultralight',
        ndef: 'NDEF', nfcA: 'NFC-A', nfcB: 'NFC-B', nfcF: 'NFC-F', nfcV: 'NFC-V' }
    };
    forward(adapter, 'NFCAdapter', '', ['startDiscovery', 'stopDiscovery']);
    adapter.onDiscovered = function (fn) { listen('NFCAdapter', '', 'discovered', fn); };
    adapter.offDiscovered = function (fn) { unlisten('NFCAdapter', '', 'discovered', fn); };
    Object.keys(nfcTechs).forEach(function (cls) {
      adapter['get' + cls] = function () {
        var tech = {};
        forward(tech, cls, '', nfcTechs[cls]);
        if (cls === 'Ndef') {
          tech.onNdefMessage = function (fn) { listen('Ndef', '', 'ndefMessage', fn); };
          tech.offNdefMessage = function (fn) { unlisten('Ndef', '', 'ndefMessage', fn); };
        }
        return tech;
      };
    });
    nfcAdapter = adapter;
    return adapter;
  };

  // Objects that raise events of their own get an id of their class and a running number.
  var nextEvented = 1;
  function eventedObject(cls, names) {
    var id = cls + '_' + nextEvented++;
    var obj = { __contextId: id };
    forward(obj, cls, id, names);
    evented(obj, cls, id);
    return obj;
  }
  wx.createMediaRecorder = function () {
    return eventedObject('MediaRecorder', ['destroy', 'pause', 'requestFrame', 'resume', 'start', 'stop']);
  };
  wx.createVideoDecoder = function () {
    var decoder = eventedObject('VideoDecoder', ['remove', 'seek', 'start', 'stop']);
    var latest = null;
    listen('VideoDecoder', decoder.__contextId, 'frame', function (frame) { latest = frame; });
    decoder.getFrameData = function () { var f = latest; latest = null; return f; };
    return decoder;
  };
  wx.createMediaContainer = function () {
    return eventedObject('MediaContainer', ['addTrack', 'destroy', 'export', 'extractDataSource', 'removeTrack']);
  };
  wx.createGlobalPayment = function () {
    return eventedObject('GlobalPayment', ['abort', 'openMethodPicker', 'requestGlobalPayment']);
  };
})();
