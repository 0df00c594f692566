// Every wx API that only the embedding host can perform exists: it goes to the host when the
// host claimed it at creation, else it fails on the next turn with a clear reason. Also the
// listener APIs for events only the host produces, and __hostDispatch, through which the host
// pushes them.
var __HOST_API_NAMES = ['login', 'pluginLogin', 'checkSession', 'getUserProfile', 'getUserInfo', 'authorize',
  'authorizeForMiniProgram', 'openSetting', 'getShareInfo', 'getGroupEnterInfo', 'getWeRunData', 'shareToWeRun',
  'chooseAddress', 'chooseInvoice', 'chooseInvoiceTitle', 'chooseLicensePlate', 'openCard', 'addCard',
  'requestSubscribeMessage', 'requestSubscribeDeviceMessage', 'requestSubscribeEmployeeMessage',
  'checkEmployeeRelation', 'bindEmployeeRelation', 'checkIsAddedToMyMiniProgram', 'showRedPackage',
  'addVideoToFavorites', 'addFileToFavorites', 'openCustomerServiceChat', 'startSoterAuthentication',
  'checkIsSupportSoterAuthentication', 'checkIsSoterEnrolledInDevice', 'requestFacialVerify',
  'checkIsSupportFacialRecognition', 'openStoreOrderDetail', 'openStoreCouponDetail', 'requestDeviceVoIP',
  'getDeviceVoIPList', 'openStickerSetView', 'openStickerIPView', 'openSingleStickerView', 'openDesignerProfile',
  'getStoreTraceId', 'reserveChannelsLive', 'openChannelsUserProfile', 'openChannelsLiveNoticeInfo',
  'openChannelsLive', 'openChannelsEvent', 'openChannelsActivity', 'getChannelsShareKey',
  'getChannelsLiveNoticeInfo', 'getChannelsLiveInfo', 'requestPayment', 'requestOrderPayment',
  'requestPluginPayment', 'requestVirtualPayment', 'requestCommonPayment', 'requestMerchantTransfer',
  'requestAppleSubscribeSign', 'requestAutomaticRepayment', 'verifyHKPaymentPassword', 'openHKOfflinePayView',
  'jumpToOfflinePay', 'navigateToMiniProgram', 'navigateBackMiniProgram', 'openEmbeddedMiniProgram',
  'openOfficialAccountProfile', 'openOfficialAccountChat', 'openOfficialAccountArticle', 'openInquiriesTopic',
  'openPhotoTopicView', 'copyRealname', 'postMessageToReferrerPage', 'postMessageToReferrerMiniProgram',
  'updateWeChatApp', 'shareFileMessage', 'shareVideoMessage', 'shareToOfficialAccount', 'authPrivateMessage',
  'shareAppMessageToGroup', 'shareImageToGroup', 'shareVideoToGroup', 'shareFileToGroup', 'shareEmojiToGroup',
  'selectGroupMembers', 'openChatTool', 'notifyGroupMembers', 'getChatToolInfo', 'enterChatToolMode',
  'getLocation', 'getFuzzyLocation', 'chooseLocation', 'choosePoi', 'openLocation', 'startLocationUpdate',
  'startLocationUpdateBackground', 'stopLocationUpdate', 'chooseImage', 'chooseMedia', 'chooseVideo',
  'chooseMessageFile', 'saveImageToPhotosAlbum', 'saveVideoToPhotosAlbum', 'saveMediaToPhotosAlbum',
  'openDocument', 'saveFileToDisk', 'editImage', 'cropImage', 'compressVideo', 'openVideoEditor',
  'checkDeviceSupportHevc', 'joinVoIPChat', 'join1v1Chat', 'exitVoIPChat', 'updateVoIPChatMuteConfig',
  'subscribeVoIPVideoMembers', 'setEnable1v1Chat', 'scanCode', 'makePhoneCall', 'sendSms', 'chooseContact',
  'addPhoneContact', 'addPhoneCalendar', 'addPhoneRepeatCalendar', 'setVisualEffectOnCapture',
  'startAccelerometer', 'stopAccelerometer', 'startCompass', 'stopCompass', 'startGyroscope', 'stopGyroscope',
  'startDeviceMotionListening', 'stopDeviceMotionListening', 'openBluetoothAdapter', 'closeBluetoothAdapter',
  'getBluetoothAdapterState', 'startBluetoothDevicesDiscovery', 'stopBluetoothDevicesDiscovery',
  'getBluetoothDevices', 'getConnectedBluetoothDevices', 'makeBluetoothPair', 'isBluetoothDevicePaired',
  'createBLEConnection', 'closeBLEConnection', 'getBLEDeviceServices', 'getBLEDeviceCharacteristics',
  'getBLEDeviceRSSI', 'getBLEMTU', 'setBLEMTU', 'readBLECharacteristicValue', 'writeBLECharacteristicValue',
  'notifyBLECharacteristicValueChange', 'createBLEPeripheralServer', 'startBeaconDiscovery',
  'stopBeaconDiscovery', 'getBeacons', 'startWifi', 'stopWifi', 'getWifiList', 'setWifiList', 'connectWifi',
  'getConnectedWifi', 'startHCE', 'stopHCE', 'sendHCEMessage', 'getHCEState', 'getSecureElementPasses',
  'canAddSecureElementPass', 'removeSecureElementPass', 'addPaymentPassGetCertificateData',
  'addPaymentPassFinish', 'checkTransitCardSupport', 'getTransitCardList', 'getTransitCardInfo',
  'getTransitCardCPLC', 'issueTransitCard', 'rechargeTransitCard', 'deleteTransitCard',
  'startLocalServiceDiscovery', 'stopLocalServiceDiscovery', 'initFaceDetect', 'faceDetect', 'stopFaceDetect',
  'getCommonConfig', 'openPrivacyContract'];

var __HOST_LISTENER_NAMES = ['AccelerometerChange', 'CompassChange', 'GyroscopeChange', 'DeviceMotionChange',
  'LocationChange', 'LocationChangeError', 'BluetoothDeviceFound', 'BluetoothAdapterStateChange',
  'BLEConnectionStateChange', 'BLECharacteristicValueChange', 'BLEMTUChange',
  'BLEPeripheralConnectionStateChanged', 'BeaconUpdate', 'BeaconServiceChange', 'WifiConnected',
  'WifiConnectedWithPartialInfo', 'GetWifiList', 'HCEMessage', 'BatteryInfoChange',
  'ScreenRecordingStateChanged', 'GeneratePoster', 'CopyUrl', 'LocalServiceFound', 'LocalServiceLost',
  'LocalServiceResolveFail', 'LocalServiceDiscoveryStop', 'VoIPChatInterrupted', 'VoIPChatMembersChanged',
  'VoIPChatSpeakersChanged', 'VoIPChatStateChanged', 'VoIPVideoMembersChanged', 'AudioInterruptionBegin',
  'AudioInterruptionEnd', 'LazyLoadError', 'ApiCategoryChange', 'UserTriggerTranslation', 'UserOffTranslation',
  'MenuButtonBoundingClientRectWeightChange', 'WindowStateChange', 'ParallelStateChange',
  'EmbeddedMiniProgramHeightChange', 'KeyDown', 'KeyUp'];

var __HOST_ON_ONLY_NAMES = ['BackgroundFetchData', 'NeedPrivacyAuthorization'];

var __hostListeners = {};
var __screenRecording = 'off';

function __hostEventKey(name) {
  name = String(name === undefined ? '' : name);
  if (name.length > 2 && name.slice(0, 2) === 'on') {
    var third = name.charAt(2);
    if (third !== third.toLowerCase() && third === third.toUpperCase()) name = name.slice(2);
  }
  return name.charAt(0).toLowerCase() + name.slice(1);
}

// This runs once in every new realm. Four names a call keep both the loop and the helper short
// enough to stay in the interpreter: compiling them cost more than their single run.
function __installHostApiGroup(names, i) {
  var count = names.length;
  var a = names[i], b = names[i + 1], c = names[i + 2], d = names[i + 3];
  if (typeof wx[a] !== 'function') (wx[a] = function fn(options) { return __hostInvoke(a, options); }).__default = true;
  if (i + 1 < count && typeof wx[b] !== 'function') (wx[b] = function fn(options) { return __hostInvoke(b, options); }).__default = true;
  if (i + 2 < count && typeof wx[c] !== 'function') (wx[c] = function fn(options) { return __hostInvoke(c, options); }).__default = true;
  if (i + 3 < count && typeof wx[d] !== 'function') (wx[d] = function fn(options) { return __hostInvoke(d, options); }).__default = true;
}

function __installHostCapabilities(names) {
  for (var i = 0; i < names.length; i += 4) __installHostApiGroup(names, i);
}

__installHostCapabilities(__HOST_API_NAMES);

// The event key is worked out when a listener is first added or removed, not at load.
function __makeHostListeners(n, on, off) {
  var key;
  if (on) {
    wx[on] = function (fn) {
      if (typeof fn !== 'function') return;
      if (key === undefined) key = __hostEventKey(n);
      (__hostListeners[key] || (__hostListeners[key] = [])).push(fn);
    };
  }
  if (off) {
    wx[off] = function (fn) {
      if (key === undefined) key = __hostEventKey(n);
      if (!__hostListeners[key]) return;
      if (typeof fn !== 'function') { __hostListeners[key] = []; return; }
      __hostListeners[key] = __hostListeners[key].filter(function (f) { return f !== fn; });
    };
  }
}

function __makeHostOnOnlyListener(n) {
  var key;
  return function (fn) {
    if (key === undefined) key = __hostEventKey(n);
    if (typeof fn === 'function') __hostListeners[key] = [fn];
  };
}

(function () {
  var i, n, on, off;
  for (i = 0; i < __HOST_LISTENER_NAMES.length; i++) {
    n = __HOST_LISTENER_NAMES[i];
    on = 'on' + n;
    off = 'off' + n;
    __makeHostListeners(n, on in wx ? null : on, off in wx ? null : off);
  }
  for (i = 0; i < __HOST_ON_ONLY_NAMES.length; i++) {
    n = __HOST_ON_ONLY_NAMES[i];
    on = 'on' + n;
    if (!(on in wx)) wx[on] = __makeHostOnOnlyListener(n);
  }
})();

function __hostListenerCount(name) {
  var list = __hostListeners[__hostEventKey(name)];
  return list ? list.length : 0;
}

// An object event from the host: the number of its listeners that were called.
function __contextEvent(record) {
  if (typeof __dispatchContextEvent !== 'function') return 0;
  try {
    return __dispatchContextEvent(record) | 0;
  } catch (e) {
    console.error(e);
    return 0;
  }
}

function __callSpecial(fn, arg) {
  try {
    if (typeof fn === 'function') fn(arg);
  } catch (e) {
    console.error(e);
  }
  return 1;
}

function __hostDispatch(name, payload) {
  var key = __hostEventKey(name);
  var data = payload;
  if (typeof data === 'string') {
    if (data === '') {
      data = {};
    } else {
      try { data = JSON.parse(data); } catch (e) { data = { data: payload }; }
    }
  }
  if (data === null || data === undefined) data = {};
  var info = typeof __hostSystemInfo === 'object' && __hostSystemInfo ? __hostSystemInfo : null;
  if (key === 'batteryInfoChange' && info) info.battery = { level: data.level, isCharging: !!data.isCharging };
  if (key === 'screenRecordingStateChanged') __screenRecording = data.state === 'start' ? 'on' : 'off';
  var app = typeof __dispatchApp === 'function' ? __dispatchApp : null;
  switch (key) {
  case 'networkStatusChange':
    return __callSpecial(typeof __dispatchNetworkStatus === 'function' ? __dispatchNetworkStatus : null,
      data.networkType !== undefined ? data.networkType : data.isConnected === false ? 'none' : 'wifi');
  case 'keyboardHeightChange':
    return __callSpecial(typeof __dispatchKeyboardHeight === 'function' ? __dispatchKeyboardHeight : null, data.height);
  case 'memoryWarning':
    return __callSpecial(typeof __dispatchMemoryWarning === 'function' ? __dispatchMemoryWarning : null, data.level);
  case 'userCaptureScreen':
    return __callSpecial(typeof __dispatchUserCaptureScreen === 'function' ? __dispatchUserCaptureScreen : null, undefined);
  case 'themeChange':
    return __callSpecial(app && function (t) { app('onThemeChange', t); }, { theme: data.theme === 'dark' ? 'dark' : 'light' });
  case 'error':
    return __callSpecial(app && function (m) { app('onError', m); },
      data.message !== undefined ? data.message : data.error !== undefined ? data.error : typeof payload === 'string' ? payload : JSON.stringify(data));
  case 'contextEvent':
    return __contextEvent(data);
  case 'nfcDiscovered':
    return __contextEvent({ context: 'NFCAdapter', event: 'discovered', data: data });
  case 'pageNotFound':
    return __callSpecial(app && function (d) { app('onPageNotFound', d); }, data);
  case 'unhandledRejection':
    return __callSpecial(app && function (d) { app('onUnhandledRejection', d); }, data);
  }
  if (key.slice(0, 8) === 'recorder') {
    var handler = globalThis['__onRecorder' + key.slice(8)];
    if (typeof handler !== 'function') return 0;
    try { return handler(data) ? 1 : 0; } catch (e) { console.error(e); return 0; }
  }
  var list = (__hostListeners[key] || []).slice();
  for (var i = 0; i < list.length; i++) {
    try { list[i](data); } catch (e) { console.error(e); }
  }
  return list.length;
}
