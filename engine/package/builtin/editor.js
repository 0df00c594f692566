// A plain-text editor: one textarea whose lines are the paragraphs. Every method of the
// editing context answers in the callback form; formats are recorded and reported, not shown,
// and pictures and dividers go in as placeholder text.
function __edEscape(s) {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function __edContent(text) {
  var html = text.split('\n').map(function (p) {
    return '<p>' + (p === '' ? '<br>' : __edEscape(p)) + '</p>';
  }).join('');
  return { html: html, text: text + '\n', delta: { ops: [{ insert: text + '\n' }] } };
}

function __edFromHtml(html) {
  var t = String(html)
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/(p|div|li|h[1-6])\s*>/gi, '\n')
    .replace(/<img\b[^>]*>/gi, '[图片]')
    .replace(/<hr\b[^>]*>/gi, '———\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"').replace(/&amp;/g, '&');
  return t.replace(/\n+$/, '');
}

function __edFromDelta(ops) {
  var t = ops.map(function (op) {
    var ins = op && op.insert;
    return typeof ins === 'string' ? ins : '[图片]';
  }).join('');
  return t.replace(/\n$/, '');
}

// The callback form: errMsg "<method>:ok", then success and complete, on a later turn.
function __edAnswer(o, name, result) {
  var r = result || {};
  r.errMsg = name + ':ok';
  setTimeout(function () {
    if (o && typeof o.success === 'function') o.success(r);
    if (o && typeof o.complete === 'function') o.complete(r);
  }, 0);
}

Component({
  properties: {
    readOnly: { type: Boolean, value: false },
    placeholder: { type: String, value: '' },
    showImgSize: Boolean, showImgToolbar: Boolean, showImgResize: Boolean
  },
  data: { text: '' },
  lifetimes: {
    attached: function () {
      var self = this;
      this.__undo = [];
      this.__redo = [];
      this.__formats = {};
      this.__editorContext = this._context();
      setTimeout(function () { self.triggerEvent('ready', {}); }, 0);
    }
  },
  methods: {
    _record: function (text) {
      if (text !== this.data.text) {
        this.__undo.push(this.data.text);
        this.__redo = [];
      }
      this.setData({ text: text });
    },
    _changed: function () { this.triggerEvent('input', __edContent(this.data.text)); },
    _onInput: function (e) {
      var value = String(e.detail.value);
      if (value === this.data.text) return;
      this.__undo.push(this.data.text);
      this.__redo = [];
      this.data.text = value;
      this._changed();
    },
    _onFocus: function () { this.triggerEvent('focus', __edContent(this.data.text)); },
    _onBlur: function () { this.triggerEvent('blur', __edContent(this.data.text)); },
    _context: function () {
      var self = this;
      var text = function () { return self.data.text; };
      return {
        setContents: function (o) {
          var t = o && o.delta && Array.isArray(o.delta.ops) ? __edFromDelta(o.delta.ops)
            : __edFromHtml(o && o.html !== undefined ? o.html : '');
          self._record(t);
          __edAnswer(o, 'setContents');
        },
        getContents: function (o) { __edAnswer(o, 'getContents', __edContent(text())); },
        getSelectionText: function (o) { __edAnswer(o, 'getSelectionText', { text: '' }); },
        clear: function (o) { self._record(''); self._changed(); __edAnswer(o, 'clear'); },
        insertText: function (o) {
          self._record(text() + String((o && o.text) || ''));
          self._changed();
          __edAnswer(o, 'insertText');
        },
        insertDivider: function (o) {
          self._record(text() + '\n———\n');
          self._changed();
          __edAnswer(o, 'insertDivider');
        },
        insertImage: function (o) {
          self._record(text() + '[' + ((o && o.alt) || '图片') + ']');
          self._changed();
          __edAnswer(o, 'insertImage');
        },
        insertCustomBlock: function (o) { __edAnswer(o, 'insertCustomBlock'); },
        deleteText: function (o) {
          var t = text();
          var index = Math.max(0, Number(o && o.index) || 0);
          var length = Math.max(0, Number(o && o.length) || 0);
          self._record(t.slice(0, index) + t.slice(index + length));
          __edAnswer(o, 'deleteText');
        },
        undo: function (o) {
          if (self.__undo.length) {
            self.__redo.push(text());
            self.setData({ text: self.__undo.pop() });
          }
          __edAnswer(o, 'undo');
        },
        redo: function (o) {
          if (self.__redo.length) {
            self.__undo.push(text());
            self.setData({ text: self.__redo.pop() });
          }
          __edAnswer(o, 'redo');
        },
        format: function (name, value) {
          self.__formats[name] = value === undefined ? true : value;
          self.triggerEvent('statuschange', Object.assign({}, self.__formats));
        },
        removeFormat: function (o) {
          self.__formats = {};
          self.triggerEvent('statuschange', {});
          __edAnswer(o, 'removeFormat');
        },
        getHistoryState: function (o) {
          __edAnswer(o, 'getHistoryState', { undo: self.__undo.length > 0, redo: self.__redo.length > 0 });
        },
        getSelection: function (o) {
          var n = text().length;
          __edAnswer(o, 'getSelection', { start: n, end: n });
        },
        setSelection: function (o) { __edAnswer(o, 'setSelection'); },
        getBounds: function (o) {
          __edAnswer(o, 'getBounds', { bounds: { left: 0, top: 0, width: 0, height: 0 } });
        },
        blur: function (o) {
          if (typeof wx.hideKeyboard === 'function') wx.hideKeyboard({});
          __edAnswer(o, 'blur');
        },
        scrollIntoView: function (o) { __edAnswer(o, 'scrollIntoView'); }
      };
    }
  }
});
