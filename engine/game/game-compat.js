// The official encoding utilities over the bridge's byte natives, and the members of Intl a
// game's engine probes for at load time, each supplied only where the runtime lacks it.
(function () {
  var g = globalThis;
  var wx = g.wx;

  if (wx) {
    wx.encode = function (options) {
      options = options || {};
      if (typeof options.data !== 'string') throw new TypeError('wx.encode: data 应当是字符串');
      var format = options.format === undefined ? 'utf8' : String(options.format);
      return __native_text_encode(options.data, format);
    };
    wx.decode = function (options) {
      options = options || {};
      var format = options.format === undefined ? 'utf8' : String(options.format);
      return __native_text_decode(options.data, format);
    };
    wx.arrayBufferToBase64 = function (buffer) { return __native_b64_encode(buffer); };
    wx.base64ToArrayBuffer = function (text) { return __native_b64_decode(String(text)); };
  }

  function isIdeograph(c) { return c >= 0x4E00 && c <= 0x9FFF; }
  function isWordChar(ch) { return /[A-Za-z0-9_']/.test(ch); }
  function joinable(c) {
    return (c >= 0x300 && c <= 0x36F) || c === 0x200D || (c >= 0xFE00 && c <= 0xFE0F)
      || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
  }

  function segments(list, text) {
    list.containing = function (index) {
      for (var i = 0; i < list.length; i++)
        if (index >= list[i].index && index < list[i].index + list[i].segment.length) return list[i];
      return undefined;
    };
    return list;
  }

  function Segmenter(locale, options) {
    this.granularity = (options && options.granularity) || 'grapheme';
  }
  Segmenter.prototype.segment = function (input) {
    var text = String(input);
    var out = [];
    var i = 0;
    if (this.granularity === 'word') {
      while (i < text.length) {
        var cp = text.codePointAt(i);
        var len = cp > 0xFFFF ? 2 : 1;
        var j = i + len;
        if (isIdeograph(cp)) {
          // one ideograph
        } else if (isWordChar(text.charAt(i))) {
          while (j < text.length && isWordChar(text.charAt(j))) j++;
        } else if (/\s/.test(text.charAt(i))) {
          while (j < text.length && /\s/.test(text.charAt(j))) j++;
        }
        var seg = text.slice(i, j);
        var wordLike = /[A-Za-z0-9_\u4E00-\u9FFF]/.test(seg);
        out.push({ segment: seg, index: i, input: text, isWordLike: wordLike });
        i = j;
      }
      return segments(out, text);
    }
    while (i < text.length) {
      var start = i;
      var c = text.codePointAt(i);
      i += c > 0xFFFF ? 2 : 1;
      var afterJoiner = c === 0x200D;
      while (i < text.length) {
        var n = text.codePointAt(i);
        if (!joinable(n) && !afterJoiner) break;
        afterJoiner = n === 0x200D;
        i += n > 0xFFFF ? 2 : 1;
      }
      out.push({ segment: text.slice(start, i), index: start, input: text });
    }
    return segments(out, text);
  };

  // Commas between groups of three digits of the integer part only: a sign or anything else
  // before the digits is never a group of its own.
  function group(text) {
    var m = /^([^0-9]*)([0-9]+)(.*)$/.exec(text);
    if (!m) return text;
    return m[1] + m[2].replace(/\B(?=(\d{3})+(?!\d))/g, ',') + m[3];
  }
  function NumberFormat(locale, options) { this.options = options || {}; }
  NumberFormat.prototype.format = function (n) {
    var o = this.options;
    var v = Number(n);
    if (o.style === 'percent') {
      return (v * 100).toFixed(o.maximumFractionDigits !== undefined ? o.maximumFractionDigits : 0) + '%';
    }
    var text;
    if (o.maximumFractionDigits !== undefined) {
      text = v.toFixed(o.maximumFractionDigits);
      if (text.indexOf('.') >= 0) text = text.replace(/0+$/, '').replace(/\.$/, '');
    } else {
      text = String(v);
    }
    if (o.minimumFractionDigits !== undefined && o.minimumFractionDigits !== 0)
      text = v.toFixed(o.minimumFractionDigits);
    return o.useGrouping === false ? text : group(text);
  };
  NumberFormat.prototype.resolvedOptions = function () { return { locale: 'zh-CN', numberingSystem: 'latn' }; };

  function two(n) { return (n < 10 ? '0' : '') + n; }
  function DateTimeFormat(locale, options) { this.options = options || {}; }
  DateTimeFormat.prototype.format = function (d) {
    var date = d === undefined ? new Date() : new Date(d);
    var text = date.getFullYear() + '/' + (date.getMonth() + 1) + '/' + date.getDate();
    if (Object.prototype.hasOwnProperty.call(this.options, 'hour'))
      text += ' ' + two(date.getHours()) + ':' + two(date.getMinutes());
    return text;
  };
  DateTimeFormat.prototype.resolvedOptions = function () {
    return { locale: 'zh-CN', calendar: 'gregory', timeZone: 'Asia/Shanghai' };
  };

  function Collator() {}
  Collator.prototype.compare = function (a, b) { return String(a).localeCompare(String(b)); };

  function PluralRules(locale) { this.locale = locale ? String(locale) : 'zh'; }
  PluralRules.prototype.select = function (n) {
    return this.locale.indexOf('en') === 0 && Number(n) === 1 ? 'one' : 'other';
  };

  function getCanonicalLocales(l) {
    if (!l) return [];
    return Array.isArray(l) ? l.slice() : [l];
  }

  // Each member only where the runtime has none: its own Intl keeps what it has.
  var intl = typeof g.Intl === 'object' && g.Intl !== null ? g.Intl : null;
  if (!intl) {
    intl = {};
    Object.defineProperty(g, 'Intl', { value: intl, writable: true, configurable: true });
  }
  var members = { Segmenter: Segmenter, NumberFormat: NumberFormat, DateTimeFormat: DateTimeFormat,
    Collator: Collator, PluralRules: PluralRules, getCanonicalLocales: getCanonicalLocales };
  Object.keys(members).forEach(function (name) {
    if (intl[name] === undefined) intl[name] = members[name];
  });
})();
