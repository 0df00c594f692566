// The old audio component. Playback belongs to the media components; here are its
// properties and its bar.
Component({
  properties: {
    src: { type: String, value: '' },
    loop: { type: Boolean, value: false },
    controls: { type: Boolean, value: false },
    poster: { type: String, value: '' },
    name: { type: String, value: '未知音频' },
    author: { type: String, value: '未知作者' }
  },
  data: { playing: false, time: '00:00' },
  methods: {
    // TODO: playing through one shared inner audio player per host id comes with the media
    // components.
    _toggle: function () {}
  }
});
