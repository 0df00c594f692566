// The rest of the mini-game API surface: capabilities only the host carries, fixed answers for
// synchronous capabilities, reports, host-pushed listeners, and the game form of wx.canIUse.
(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;

  function missing(name) { return typeof wx[name] !== 'function'; }
  function markDefault(fn) { fn.__default = true; return fn; }

  var hostNames = ['getFriendCloudStorage', 'getGroupCloudStorage', 'getUserCloudStorage',
    'getUserCloudStorageKeys', 'setUserCloudStorage', 'removeUserCloudStorage',
    'getPotentialFriendList', 'getRelationFriendList', 'getUserInteractiveStorage',
    'modifyFriendInteractiveStorage', 'getFriendSendGiftStatus', 'sendGiftToFriend', 'getGroupInfo',
    'getGroupMembersInfo', 'getGameClubData', 'getGameExptInfo', 'getPhoneNumber',
    'shareAppMessage', 'shareMessageToFriend', 'shareTextToGroup',
    'requestMidasPayment', 'requestMidasFriendPayment', 'requestMidasPaymentGameItem',
    'checkIsSupportMidasPayment',
    'openCustomerServiceConversation', 'operateGameRecorderVideo', 'requestFacialRecognition',
    'requestSubscribeSystemMessage', 'getOfficialComponentsInfo', 'checkHandoffEnabled',
    'startHandoff', 'setHandoffQuery', 'exitChatTool'];
  hostNames.forEach(function (name) {
    if (!missing(name)) return;
    wx[name] = markDefault(function (options) { return __hostInvoke(name, options); });
  });

  if (missing('isChatTool')) wx.isChatTool = markDefault(function () { return false; });
  if (missing('setMessageToFriendQuery')) wx.setMessageToFriendQuery = markDefault(function () { return false; });
  if (missing('getDirectAdStatusSync')) wx.getDirectAdStatusSync = markDefault(function () { return { status: 0 }; });

  ['reportScene', 'reportUserBehaviorBranchAnalytics'].forEach(function (name) {
    if (!missing(name)) return;
    wx[name] = function (options) {
      try {
        __native_host_event(JSON.stringify({ type: 'report', api: name, data: options || {} }));
      } catch (e) {}
      if (options && (typeof options.success === 'function' || typeof options.complete === 'function'))
        __asyncOk(options, name, {});
      return undefined;
    };
  });
  if (missing('enableOfflineModeDebug'))
    wx.enableOfflineModeDebug = function (options) { __asyncOk(options || {}, 'enableOfflineModeDebug', {}); return undefined; };

  // Host-pushed listeners, keyed by the API suffix with a lower-case first letter.
  var lists = {};
  function keyOf(suffix) { return suffix.charAt(0).toLowerCase() + suffix.slice(1); }
  ['ShareAppMessage', 'ShareTimeline', 'AddToFavorites', 'ShareMessageToFriend', 'Handoff',
    'DirectAdStatusChange', 'OfficialComponentsInfoChange', 'InteractiveStorageModified',
    'OfflineModeStateChange'].forEach(function (suffix) {
    var key = keyOf(suffix);
    if (missing('on' + suffix)) {
      wx['on' + suffix] = function (fn) {
        if (typeof fn !== 'function') return;
        (lists[key] || (lists[key] = [])).push(fn);
      };
    }
    if (missing('off' + suffix)) {
      wx['off' + suffix] = function (fn) {
        var list = lists[key];
        if (!list) return;
        if (typeof fn !== 'function') { list.length = 0; return; }
        var i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      };
    }
  });

  var previous = g.__hostDispatch;
  g.__hostDispatch = function (name, payload) {
    var n = String(name);
    if (n.length > 2 && n.slice(0, 2) === 'on' && n.charAt(2) >= 'A' && n.charAt(2) <= 'Z') n = n.slice(2);
    var key = n.charAt(0).toLowerCase() + n.slice(1);
    if (Object.prototype.hasOwnProperty.call(lists, key)) {
      var value = payload;
      if (typeof payload === 'string') {
        try { value = JSON.parse(payload === '' ? '{}' : payload); } catch (e) { value = { data: payload }; }
      }
      var copy = lists[key].slice();
      for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], null, [value || {}]);
      return copy.length;
    }
    if (typeof previous === 'function') return previous(name, payload);
    return 0;
  };

  wx.canIUse = function (schema) {
    var parts = String(schema || '').split('.');
    var head = parts[0];
    var isAlias = typeof g.__wxIsAlias === 'function' && g.__wxIsAlias(head);
    if ((head === 'wx' || isAlias) && parts.length > 1) head = parts[1];
    if (!head) return false;
    var api = g.__wxImpl || wx;
    var value = api[head];
    if (typeof value === 'function') return value.__default !== true;
    return value !== undefined && value !== null;
  };
})();
