// A plain-text editor. Its context methods and events belong to the text components; here
// are its properties and template.
Component({
  properties: {
    readOnly: { type: Boolean, value: false },
    placeholder: { type: String, value: '' },
    showImgSize: Boolean, showImgToolbar: Boolean, showImgResize: Boolean
  },
  data: { text: '' },
  methods: {
    // TODO: the editor context and its events come with the text components.
    _onInput: function () {}, _onFocus: function () {}, _onBlur: function () {}
  }
});
