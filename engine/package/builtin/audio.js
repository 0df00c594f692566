// The old audio tag: plays through the inner audio context kept for its id in the shared
// legacy-audio table, so wx.createAudioContext(id) drives the same player; an optional strip
// shows the cover with a play button, the title, the author and the elapsed time.
function __audioTimeText(seconds) {
  var s = Math.floor(Number(seconds) || 0);
  if (s < 0) s = 0;
  var m = Math.floor(s / 60);
  s = s % 60;
  return (m < 10 ? '0' : '') + m + ':' + (s < 10 ? '0' : '') + s;
}

// The old numeric error codes: network 2, format 3, anything else 4.
function __audioLegacyCode(errCode) {
  if (errCode === 10002) return 2;
  if (errCode === 10004) return 3;
  return 4;
}

Component({
  properties: {
    src: { type: String, value: '' },
    loop: { type: Boolean, value: false },
    controls: { type: Boolean, value: false },
    poster: { type: String, value: '' },
    name: { type: String, value: '未知音频' },
    author: { type: String, value: '未知作者' }
  },
  data: { playing: false, timeText: '00:00' },
  observers: {
    src: function (v) { if (this._player) this._player.src = v; },
    loop: function (v) { if (this._player) this._player.loop = v; }
  },
  lifetimes: {
    attached: function () {
      var key = String(this.__hostId || this.id || '');
      var player = __legacyAudio[key];
      if (!player) player = __legacyAudio[key] = wx.createInnerAudioContext();
      this._player = player;
      player.src = this.data.src;
      player.loop = this.data.loop;
      var self = this;
      var on = {
        Play: function () { self.setData({ playing: true }); self.triggerEvent('play', {}); },
        Pause: function () { self.setData({ playing: false }); self.triggerEvent('pause', {}); },
        Stop: function () { self.setData({ playing: false, timeText: '00:00' }); },
        Ended: function () { self.setData({ playing: false }); self.triggerEvent('ended', {}); },
        Error: function (e) {
          self.setData({ playing: false });
          self.triggerEvent('error', { errMsg: __audioLegacyCode(e && e.errCode) });
        },
        TimeUpdate: function () {
          self.setData({ timeText: __audioTimeText(player.currentTime) });
          self.triggerEvent('timeupdate', { currentTime: player.currentTime, duration: player.duration });
        }
      };
      Object.keys(on).forEach(function (name) { player['on' + name](on[name]); });
      this._listeners = on;
    },
    detached: function () {
      var player = this._player;
      if (!player) return;
      player.stop();
      // The player stays for the next element of this id; this instance's listeners go, or a
      // re-rendered element would hear every event twice.
      var on = this._listeners || {};
      Object.keys(on).forEach(function (name) { player['off' + name](on[name]); });
      this._player = null;
    }
  },
  methods: {
    _toggle: function () {
      if (!this._player) return;
      if (this.data.playing) this._player.pause();
      else this._player.play();
    }
  }
});
