// Points the inner audio contexts at the game's mixer and hands the audio-session options to
// the engine, which reports them to the host.
(function () {
  var g = globalThis;
  if (typeof g.__game_audio === 'function') g.__native_audio = g.__game_audio;
  var wx = g.wx;
  if (!wx || typeof g.__game_audio_session !== 'function') return;
  wx.setInnerAudioOption = function (options) {
    var picked = {};
    ['mixWithOther', 'obeyMuteSwitch', 'speakerOn'].forEach(function (key) {
      if (options && typeof options[key] === 'boolean') picked[key] = options[key];
    });
    g.__game_audio_session(JSON.stringify(picked));
    return __syncOk(options, 'setInnerAudioOption');
  };
})();
