// The Douyin API surface: `tt` built from the internal API by the adapter layer.
(function (g) {
  var api = g.__mpApi;
  g.__mpPathMap = { scheme: 'ttfile://', dirs: { usr: 'user', tmp: 'temp' } };

  ['requestGamePayment', 'openAwemeCustomerService', 'navigateToScene', 'getImRankList', 'setImRankData',
    'getImRankData', 'showFavoriteGuide', 'addShortcut', 'checkShortcut', 'openAwemeUserProfile',
    'checkFollowAwemeState'].forEach(function (name) {
    if (typeof api[name] === 'function') return;
    var f = function (options) { return __hostInvoke(name, options); };
    f.__default = true;
    api[name] = f;
  });

  if (typeof api.checkScene !== 'function') {
    var checkScene = function (options) { return __asyncOk(options, 'checkScene', { isExist: false }); };
    checkScene.__default = true;
    api.checkScene = checkScene;
  }

  var recorder = null;
  var getGameRecorderManager = function () {
    if (recorder) return recorder;
    var listeners = {};
    var events = ['start', 'stop', 'pause', 'resume', 'error', 'interruptionBegin', 'interruptionEnd'];
    function emit(ev, data) {
      var list = (listeners[ev] || []).slice();
      for (var i = 0; i < list.length; i++) {
        try { list[i](data); } catch (e) { if (typeof console !== 'undefined') console.error(e); }
      }
    }
    function failLater(options, text) {
      setTimeout(function () {
        if (options && typeof options.fail === 'function') options.fail({ errMsg: text });
      }, 0);
    }
    recorder = {
      start: function () { setTimeout(function () { emit('error', { errMsg: 'start:fail not supported' }); }, 0); },
      stop: function () {},
      pause: function () {},
      resume: function () {},
      recordClip: function (options) { failLater(options, 'recordClip:fail not supported'); },
      clipVideo: function (options) { failLater(options, 'clipVideo:fail not supported'); }
    };
    events.forEach(function (ev) {
      var cap = ev.charAt(0).toUpperCase() + ev.slice(1);
      recorder['on' + cap] = function (fn) {
        if (typeof fn === 'function') (listeners[ev] = listeners[ev] || []).push(fn);
      };
      recorder['off' + cap] = function (fn) {
        if (typeof fn !== 'function') { listeners[ev] = []; return; }
        listeners[ev] = (listeners[ev] || []).filter(function (f) { return f !== fn; });
      };
    });
    return recorder;
  };
  getGameRecorderManager.__default = true;
  api.getGameRecorderManager = getGameRecorderManager;

  function getEnvInfoSync() {
    var account = {};
    try { account = api.getAccountInfoSync() || {}; } catch (e) {}
    var sys = {};
    try { sys = api.getSystemInfoSync() || {}; } catch (e) {}
    var mp = account.miniProgram || {};
    var envType = mp.envVersion === 'release' ? 'production' : mp.envVersion === 'trial' ? 'preview' : 'development';
    return {
      microapp: { mpVersion: String(sys.SDKVersion || ''), appId: mp.appId, envType: envType },
      plugin: {},
      common: { USER_DATA_PATH: 'ttfile://user' }
    };
  }

  var tt = g.__mpBuild('tt', {
    exclude: ['requestMidasPayment', 'requestMidasFriendPayment', 'requestMidasPaymentGameItem',
      'checkIsSupportMidasPayment', 'createGameClubButton', 'getGameClubData', 'getOpenDataContext',
      'getFriendCloudStorage', 'getGroupCloudStorage', 'getUserCloudStorage', 'getUserCloudStorageKeys',
      'setUserCloudStorage', 'removeUserCloudStorage', 'getPotentialFriendList', 'getRelationFriendList',
      'getUserInteractiveStorage', 'modifyFriendInteractiveStorage', 'getFriendSendGiftStatus', 'sendGiftToFriend',
      'shareMessageToFriend', 'setMessageToFriendQuery', 'getGroupInfo', 'getGroupMembersInfo', 'getWeRunData',
      'isChatTool', 'exitChatTool', 'shareTextToGroup', 'checkHandoffEnabled', 'startHandoff', 'setHandoffQuery'],
    excludeIf: [/VoIP/, /Channels/, /ChatTool/],
    paths: {
      getFileSystemManager: { object: true },
      getRecorderManager: { object: true },
      downloadFile: true, saveFile: true, getSavedFileList: true, getFileInfo: true,
      chooseImage: true, chooseMedia: true, compressImage: true, getImageInfo: true,
      createCanvas: { methods: ['toTempFilePath', 'toTempFilePathSync'] },
      createOffscreenCanvas: { methods: ['toTempFilePath', 'toTempFilePathSync'] }
    },
    values: {
      env: { USER_DATA_PATH: 'ttfile://user' },
      getEnvInfoSync: getEnvInfoSync,
      canIUse: function (schema) {
        var s = String(schema || '');
        if (s.slice(0, 3) === 'tt.') s = s.slice(3);
        var head = s.split('.')[0];
        if (!head || !(head in tt)) return false;
        return typeof api.canIUse === 'function' ? api.canIUse(s) : false;
      }
    },
    pathMap: g.__mpPathMap
  });

  g.__mpNs = 'tt';
  try { delete g.__wxConfig; } catch (e) {}
  try { delete g.WXWebAssembly; } catch (e) {}
})(typeof globalThis !== 'undefined' ? globalThis : this);
