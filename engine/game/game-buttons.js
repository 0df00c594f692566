// The platform buttons a game places over its canvas (user info, settings, feedback, game club,
// recorder share). The engine draws and hit-tests them; this side keeps their state, sends it
// to the engine through __game_button and acts on the taps the engine reports.
(function () {
  var g = globalThis;
  var wx = g.wx;
  if (!wx) return;
  var styleKeys = ['left', 'top', 'width', 'height', 'backgroundColor', 'borderColor', 'borderWidth',
    'borderRadius', 'color', 'textAlign', 'fontSize', 'lineHeight'];
  var numericKeys = { left: 1, top: 1, width: 1, height: 1, borderWidth: 1, borderRadius: 1, fontSize: 1, lineHeight: 1 };
  var nextId = 1;
  var buttons = {};

  function send(op, state) {
    if (typeof __game_button === 'function') __game_button(op, JSON.stringify(state));
  }

  function hostEvent(record) {
    if (typeof __native_host_event !== 'function') return;
    try { __native_host_event(JSON.stringify(record)); } catch (e) { console.error(e); }
  }

  function makeButton(kind, options) {
    options = options && typeof options === 'object' ? options : {};
    var id = nextId++;
    var values = {};
    var alive = true;
    var listeners = [];
    var text = options.text === undefined ? '' : String(options.text);
    var image = options.image === undefined ? '' : String(options.image);
    var imageId = null;
    var visible = true;
    var type = options.type === 'image' ? 'image' : 'text';
    var icon = kind === 'gameClub' ? (options.icon === undefined ? 'green' : String(options.icon)) : '';

    function styleState() {
      var out = {};
      styleKeys.forEach(function (k) {
        var v = values[k];
        if (v === undefined || v === null) return;
        out[k] = typeof v === 'number' ? v : numericKeys[k] ? Number(v) : String(v);
      });
      return out;
    }

    function state() {
      return { id: id, kind: kind, type: type, text: text, image: imageId, icon: icon,
        style: styleState(), visible: visible };
    }

    function sync() { if (alive) send('update', state()); }

    function loadImage() {
      imageId = null;
      if (type !== 'image' || image === '' || typeof wx.createImage !== 'function') return;
      var picture = wx.createImage();
      var wanted = image;
      picture.onload = function () {
        // A picture set again while this one loaded is left to its own load.
        if (image !== wanted) return;
        imageId = typeof picture.__id === 'number' ? picture.__id : null;
        sync();
      };
      picture.src = image;
    }

    var style = {};
    styleKeys.forEach(function (k) {
      Object.defineProperty(style, k, {
        enumerable: true,
        get: function () { return values[k]; },
        set: function (v) { values[k] = v; sync(); }
      });
    });
    var given = options.style && typeof options.style === 'object' ? options.style : {};
    styleKeys.forEach(function (k) { if (given[k] !== undefined) values[k] = given[k]; });

    var button = {
      type: type,
      style: style,
      show: function () { visible = true; sync(); },
      hide: function () { visible = false; sync(); },
      destroy: function () {
        if (!alive) return;
        alive = false;
        delete buttons[id];
        send('destroy', { id: id });
      },
      onTap: function (cb) { if (typeof cb === 'function' && listeners.indexOf(cb) < 0) listeners.push(cb); },
      offTap: function (cb) {
        if (typeof cb !== 'function') { listeners.length = 0; return; }
        var i = listeners.indexOf(cb);
        if (i >= 0) listeners.splice(i, 1);
      }
    };
    Object.defineProperty(button, 'text', {
      enumerable: true,
      get: function () { return text; },
      set: function (v) { text = v === undefined || v === null ? '' : String(v); sync(); }
    });
    Object.defineProperty(button, 'image', {
      enumerable: true,
      get: function () { return image; },
      set: function (v) { image = v === undefined || v === null ? '' : String(v); loadImage(); sync(); }
    });

    buttons[id] = {
      kind: kind, options: options,
      notify: function (result) {
        var copy = listeners.slice();
        for (var i = 0; i < copy.length; i++) g.__gameCall(copy[i], button, [result]);
      }
    };
    loadImage();
    send('create', state());
    return button;
  }

  wx.createUserInfoButton = function (o) { return makeButton('userInfo', o); };
  wx.createOpenSettingButton = function (o) { return makeButton('openSetting', o); };
  wx.createFeedbackButton = function (o) { return makeButton('feedback', o); };
  wx.createGameClubButton = function (o) { return makeButton('gameClub', o); };
  wx.createGameRecorderShareButton = function (o) { return makeButton('recorderShare', o); };

  var events = { feedback: 'openFeedback', gameClub: 'openGameClub', recorderShare: 'shareGameRecorder' };

  g.__gameButtonTap = function (id) {
    if (!Object.prototype.hasOwnProperty.call(buttons, id)) return 0;
    var b = buttons[id];
    var o = b.options;
    var done = function (res) { b.notify(res); };
    if (b.kind === 'userInfo' || b.kind === 'openSetting') {
      var args = b.kind === 'userInfo'
        ? { withCredentials: !!o.withCredentials, lang: o.lang === undefined ? 'en' : o.lang }
        : { withSubscriptions: !!o.withSubscriptions };
      args.success = done;
      args.fail = done;
      if (typeof __hostInvoke === 'function') __hostInvoke(b.kind === 'userInfo' ? 'getUserInfo' : 'openSetting', args);
      return 1;
    }
    hostEvent({ type: events[b.kind], share: o.share === undefined ? null : o.share });
    b.notify({});
    return 1;
  };
})();
