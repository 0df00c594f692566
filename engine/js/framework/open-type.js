// What a button's open-type does after a tap, once the button's own tap handlers ran: share the
// page, ask the host for a phone number, an avatar, a service chat or an app launch, show the
// user-info or settings flows, open feedback, or record the privacy agreement. Answers come
// back as events for the button's own bindings only (they do not bubble).
var __privacyAgreed = false;

(function () {
  var g = globalThis;

  function deliver(binds, name, detail) {
    binds.forEach(function (b) {
      if (!b || b.type !== name) return;
      var t = {
        id: b.id ? String(b.id) : '',
        dataset: b.dataset && typeof b.dataset === 'object' ? b.dataset : {},
        offsetLeft: 0, offsetTop: 0
      };
      var ev = {
        type: name, target: t, currentTarget: t,
        detail: detail && typeof detail === 'object' ? detail : {}
      };
      __dispatchEvent(b.handler, ev, b.owner);
    });
  }

  function text(attrs, name) {
    var v = attrs[name];
    return v === undefined || v === null ? '' : String(v);
  }

  // A host call whose answer reaches the button as `okEvent` or `failEvent`.
  function hostCall(kind, fields, binds, okEvent, failEvent) {
    var options = {};
    Object.keys(fields).forEach(function (k) { options[k] = fields[k]; });
    options.success = function (res) { deliver(binds, okEvent, res); };
    options.fail = function (res) { deliver(binds, failEvent, res); };
    __hostInvoke('button.' + kind, options);
  }

  function sharePath(page) {
    var path = '/' + (page && page.route ? page.route : '');
    var o = page && page.options && typeof page.options === 'object' ? page.options : null;
    var keys = o ? Object.keys(o) : [];
    if (keys.length) {
      path += '?' + keys.map(function (k) {
        return encodeURIComponent(k) + '=' + encodeURIComponent(o[k]);
      }).join('&');
    }
    return path;
  }

  function share(id, dataset) {
    var page = typeof __currentPage === 'object' ? __currentPage : null;
    var path = sharePath(page);
    var content;
    if (page && typeof page.onShareAppMessage === 'function') {
      try {
        content = page.onShareAppMessage({ from: 'button', target: { id: id, dataset: dataset } });
      } catch (e) {
        console.error(e);
        content = undefined;
      }
    }
    function send(c) {
      c = c && typeof c === 'object' ? c : {};
      __emitHostEvent({
        type: 'share', from: 'button',
        title: c.title ? String(c.title) : '',
        path: c.path ? String(c.path) : path,
        imageUrl: c.imageUrl ? String(c.imageUrl) : ''
      });
    }
    var promise = content && typeof content === 'object' ? content.promise : null;
    if (!promise || typeof promise.then !== 'function') {
      send(content);
      return;
    }
    var done = false;
    function once(c) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      send(c);
    }
    var timer = setTimeout(function () { once(content); }, 3000);
    promise.then(function (c) {
      var merged = {};
      Object.keys(content).forEach(function (k) { if (k !== 'promise') merged[k] = content[k]; });
      if (c && typeof c === 'object') Object.keys(c).forEach(function (k) { merged[k] = c[k]; });
      once(merged);
    }, function () { once(content); });
  }

  g.__buttonOpenType = function (attrs, binds, target) {
    attrs = attrs && typeof attrs === 'object' ? attrs : {};
    binds = Array.isArray(binds) ? binds : [];
    var type = attrs['open-type'];
    var quota = text(attrs, 'phone-number-no-quota-toast') !== 'false';
    switch (type) {
      case 'share': {
        var id = target && target.id ? String(target.id) : text(attrs, 'id');
        var dataset = __coerceDataset(target && target.dataset ? target.dataset : {});
        share(id, dataset);
        break;
      }
      case 'getPhoneNumber':
        hostCall(type, { phoneNumberNoQuotaToast: quota }, binds, 'getphonenumber', 'getphonenumber');
        break;
      case 'getRealtimePhoneNumber':
        hostCall(type, { phoneNumberNoQuotaToast: quota }, binds,
          'getrealtimephonenumber', 'getrealtimephonenumber');
        break;
      case 'chooseAvatar':
        hostCall(type, {}, binds, 'chooseavatar', 'chooseavatar');
        break;
      case 'contact':
        hostCall(type, {
          sessionFrom: text(attrs, 'session-from'),
          sendMessageTitle: text(attrs, 'send-message-title'),
          sendMessagePath: text(attrs, 'send-message-path'),
          sendMessageImg: text(attrs, 'send-message-img'),
          showMessageCard: text(attrs, 'show-message-card') === 'true'
        }, binds, 'contact', 'contact');
        break;
      case 'launchApp':
        hostCall(type, { appParameter: text(attrs, 'app-parameter') }, binds, 'launchapp', 'error');
        break;
      case 'liveActivity':
        hostCall(type, {}, binds, 'createliveactivity', 'createliveactivity');
        break;
      case 'getUserInfo': {
        var answer = function (res) { deliver(binds, 'getuserinfo', res); };
        wx.getUserInfo({ lang: text(attrs, 'lang') || 'en', withCredentials: true, success: answer, fail: answer });
        break;
      }
      case 'openSetting': {
        var settled = function (res) { deliver(binds, 'opensetting', res); };
        wx.openSetting({ success: settled, fail: settled });
        break;
      }
      case 'feedback':
        __emitHostEvent({ type: 'openFeedback' });
        break;
      case 'agreePrivacyAuthorization': {
        __privacyAgreed = true;
        var buttonId = text(attrs, 'id');
        setTimeout(function () {
          deliver(binds, 'agreeprivacyauthorization', { buttonId: buttonId });
        }, 0);
        break;
      }
      default:
        break;
    }
  };
})();
