// Objects only the host can carry (ads, camera, recorder, game servers, ranks ...): every
// method is a host call "Class.method" carrying the object's context id; their events come
// back as host "contextEvent"s. The log and scene managers, the native video object and the
// menu and status-bar styles are kept here and sent to the host as events.
(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;
  var sequence = 0;
  var listeners = {};

  function hostNamed(name) {
    var set = g.__hostApiSet || g.__hostApis;
    return !!set && Object.prototype.hasOwnProperty.call(set, name);
  }
  function hostEvent(record) {
    try { __native_host_event(JSON.stringify(record)); return true; } catch (e) { return false; }
  }
  function lowerFirst(s) { return s.charAt(0).toLowerCase() + s.slice(1); }
  function keyOf(cls, id, event) { return cls + '\u0000' + id + '\u0000' + event; }
  function on(key, fn) { if (typeof fn === 'function') (listeners[key] || (listeners[key] = [])).push(fn); }
  function off(key, fn) {
    var list = listeners[key];
    if (!list) return;
    if (typeof fn !== 'function') { list.length = 0; return; }
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }
  function fire(key, data) {
    var list = listeners[key];
    if (!list) return 0;
    var copy = list.slice();
    for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], null, [data === undefined ? {} : data]);
    return copy.length;
  }
  function later(fn) { setTimeout(fn, 0); }

  var adClasses = { BannerAd: 1, GridAd: 1, CustomAd: 1, RewardedVideoAd: 1, InterstitialAd: 1, AdSkipCard: 1 };

  function hostObject(cls, options, methods, events) {
    var id = lowerFirst(cls) + (++sequence);
    var obj = { __id: id };
    var isAd = Object.prototype.hasOwnProperty.call(adClasses, cls);
    var failure = { errMsg: cls + ':fail no advertisement', errCode: 1004 };
    methods.forEach(function (m) {
      obj[m] = function (a) {
        var copy = {};
        a = a || {};
        for (var k in a) copy[k] = a[k];
        copy.contextId = id;
        return __hostInvoke(cls + '.' + m, copy);
      };
    });
    events.forEach(function (e) {
      var key = keyOf(cls, id, lowerFirst(e));
      obj['on' + e] = function (fn) { on(key, fn); };
      obj['off' + e] = function (fn) { off(key, fn); };
    });
    if (methods.indexOf('on') >= 0) {
      obj.on = function (event, fn) { on(keyOf(cls, id, String(event)), fn); };
      obj.off = function (event, fn) { off(keyOf(cls, id, String(event)), fn); };
    }
    if (isAd) {
      var errorKey = keyOf(cls, id, 'error');
      ['show', 'load'].forEach(function (m) {
        if (methods.indexOf(m) < 0 || hostNamed(cls + '.' + m)) return;
        obj[m] = function () {
          if (m === 'load') later(function () { fire(errorKey, failure); });
          return Promise.reject(failure);
        };
      });
      if (!hostNamed(cls + '.load') && !hostNamed(cls + '.create'))
        later(function () { fire(errorKey, failure); });
      if (options && options.style && typeof options.style === 'object') {
        var style = options.style;
        var wrapper = {};
        ['left', 'top', 'width', 'height', 'realWidth', 'realHeight'].forEach(function (k) {
          Object.defineProperty(wrapper, k, {
            enumerable: true,
            get: function () { return style[k]; },
            set: function (v) {
              style[k] = v;
              if (hostNamed(cls + '.setStyle')) __hostInvoke(cls + '.setStyle', { contextId: id, style: style });
            }
          });
        });
        obj.style = wrapper;
      }
      if (methods.indexOf('isShow') >= 0 && !hostNamed(cls + '.isShow')) obj.isShow = function () { return false; };
    }
    if (hostNamed(cls + '.create')) __hostInvoke(cls + '.create', { contextId: id, options: options || {} });
    return obj;
  }

  var adEvents = ['Load', 'Error', 'Resize'];
  var table = {
    createBannerAd: ['BannerAd', ['show', 'hide', 'destroy'], adEvents],
    createGridAd: ['GridAd', ['show', 'hide', 'destroy'], adEvents],
    createCustomAd: ['CustomAd', ['show', 'hide', 'destroy', 'isShow'], ['Load', 'Error', 'Resize', 'Close', 'Hide']],
    createRewardedVideoAd: ['RewardedVideoAd', ['show', 'load', 'destroy', 'setMiniGameAutoIntelligenceInfo',
      'setServerSideVerificationData'], ['Load', 'Error', 'Close']],
    createInterstitialAd: ['InterstitialAd', ['show', 'load', 'destroy'], ['Load', 'Error', 'Close']],
    createAdSkipCard: ['AdSkipCard', ['show', 'hide', 'destroy'], ['Load', 'Error', 'Close']],
    createCamera: ['Camera', ['takePhoto', 'startRecord', 'stopRecord', 'setZoom', 'listenFrameChange',
      'closeFrameChange', 'destroy'], ['CameraFrame', 'AuthCancel', 'Stop']],
    createPageManager: ['PageManager', ['load', 'show', 'destroy', 'on', 'off'], []],
    createVideoDecoder: ['VideoDecoder', ['start', 'stop', 'seek', 'remove', 'getFrameData', 'on', 'off'], []]
  };
  Object.keys(table).forEach(function (fn) {
    var t = table[fn];
    wx[fn] = function (options) { return hostObject(t[0], options, t[1], t[2]); };
  });
  wx.createStoreGift = function (options) {
    var o = hostObject('StoreGift', options, ['open', 'getOrderInfo'], []);
    o.isSupported = function () { return hostNamed('StoreGift.open'); };
    return o;
  };

  var once = {};
  function single(name, make) { return function () { return once[name] || (once[name] = make()); }; }
  wx.getGameRecorder = single('recorder', function () {
    var o = hostObject('GameRecorder', {}, ['start', 'stop', 'pause', 'resume', 'abort', 'on', 'off'], []);
    ['isAtempoSupported', 'isFrameSupported', 'isSoundSupported', 'isVolumeSupported'].forEach(function (m) {
      o[m] = function () { return hostNamed('GameRecorder.start'); };
    });
    return o;
  });
  wx.getGameServerManager = single('servers', function () {
    return hostObject('GameServerManager', {}, ['broadcastInRoom', 'cancelMatch', 'changeSeat', 'createRoom',
      'endGame', 'endStateService', 'getFriendsStateData', 'getJoinVoIPChatSignature', 'getLastRoomInfo',
      'getLostFrames', 'inviteFriend', 'joinRoom', 'kickoutMember', 'login', 'logout', 'memberLeaveRoom',
      'ownerLeaveRoom', 'reconnect', 'restart', 'setInviteData', 'setState', 'startGame', 'startMatch',
      'startStateService', 'updateReadyStatus', 'uploadFrame'],
      ['BeKickedOut', 'Broadcast', 'Disconnect', 'GameEnd', 'GameStart', 'Invite', 'LockStepError', 'Logout',
        'Match', 'RoomInfoChange', 'StateUpdate', 'SyncFrame']);
  });
  wx.getRankManager = single('rank', function () {
    return hostObject('RankManager', {}, ['abort', 'createChallenge', 'getScore', 'middleUpdate', 'update'],
      ['ChallengeStart']);
  });
  wx.getMiniReportManager = function () { return hostObject('MiniReportManager', {}, ['report'], []); };

  if (typeof g.__dispatchContextEvent !== 'function') {
    g.__dispatchContextEvent = function (payload) {
      var p = payload || {};
      return fire(keyOf(String(p.context), p.contextId === undefined ? '' : String(p.contextId), String(p.event)), p.data);
    };
  }

  // Managers kept here.
  var logCommon = {};
  var sceneCommon = {};
  function deepCopy(o) { return JSON.parse(JSON.stringify(o)); }
  function logger(tag) {
    var l = {};
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
      l[level] = function (d) {
        var data = arguments.length > 1 ? Array.prototype.slice.call(arguments) : (d === undefined ? {} : d);
        var record = { type: 'report', api: 'GameLogManager.log', level: level, data: data };
        if (tag !== undefined) record.tag = tag;
        if (!hostEvent(record)) {
          record.data = String(d);
          hostEvent(record);
        }
      };
    });
    l.tag = function (t) { return logger(t); };
    return l;
  }
  wx.getGameLogManager = function () {
    var m = logger(undefined);
    m.getCommonInfo = function () { return deepCopy(logCommon); };
    m.updateCommonInfo = function (o) { for (var k in o) logCommon[k] = o[k]; };
    return m;
  };
  wx.getScenePerformanceManager = function () {
    return {
      getCommonInfo: function () { return deepCopy(sceneCommon); },
      setCommonInfo: function (o) { for (var k in o) sceneCommon[k] = o[k]; },
      setData: function (o) { hostEvent({ type: 'report', api: 'ScenePerformanceManager.setData', data: o || {} }); }
    };
  };

  var videoDefaults = { x: 0, y: 0, width: 300, height: 150, src: '', poster: '', initialTime: 0, playbackRate: 1,
    live: false, objectFit: 'contain', controls: true, showProgress: true, showProgressInControlMode: true,
    backgroundColor: '#000000', autoplay: false, loop: false, muted: false, obeyMuteSwitch: false,
    enableProgressGesture: true, enablePlayGesture: false, showCenterPlayBtn: true, underGameView: false };
  wx.createVideo = function (options) {
    options = options || {};
    var id = 'video' + (++sequence);
    var props = {};
    var alive = true;
    var video = { __id: id };
    function send(op, extra) {
      if (!alive) return;
      var record = { type: 'video', op: op, id: id };
      for (var k in extra) record[k] = extra[k];
      hostEvent(record);
    }
    Object.keys(videoDefaults).forEach(function (k) {
      props[k] = options[k] === undefined ? videoDefaults[k] : options[k];
      Object.defineProperty(video, k, {
        enumerable: true,
        get: function () { return props[k]; },
        set: function (v) { props[k] = v; send('update', { props: props }); }
      });
    });
    ['play', 'pause', 'stop', 'exitFullScreen'].forEach(function (op) {
      video[op] = function () { send(op, {}); return Promise.resolve(); };
    });
    video.seek = function (t) { var n = Number(t); send('seek', { time: isNaN(n) ? 0 : n }); return Promise.resolve(); };
    video.requestFullScreen = function (d) { send('requestFullScreen', { direction: d === undefined ? 0 : Number(d) }); return Promise.resolve(); };
    video.destroy = function () { send('destroy', {}); alive = false; };
    ['Play', 'Pause', 'Ended', 'TimeUpdate', 'Error', 'Waiting', 'Progress'].forEach(function (e) {
      var key = keyOf('Video', id, lowerFirst(e));
      video['on' + e] = function (fn) { on(key, fn); };
      video['off' + e] = function (fn) { off(key, fn); };
    });
    send('create', { props: props });
    return video;
  };

  wx.setMenuStyle = function (options) {
    options = options || {};
    hostEvent({ type: 'menuStyle', style: options.style === 'dark' ? 'dark' : 'light' });
    return __asyncOk(options, 'setMenuStyle', {});
  };
  wx.setStatusBarStyle = function (options) {
    options = options || {};
    hostEvent({ type: 'statusBar', style: options.style === 'white' ? 'white' : 'black' });
    return __asyncOk(options, 'setStatusBarStyle', {});
  };
})();
