// Open data the engine cannot read: a placeholder nickname, a grey avatar, else the default
// text and one error per type.
var __openDataErrored = {};
Component({
  properties: {
    type: { type: String, value: '' },
    openGid: { type: String, value: '' },
    lang: { type: String, value: 'en' },
    defaultText: { type: String, value: '' },
    defaultAvatar: { type: String, value: '' }
  },
  lifetimes: {
    attached: function () {
      var type = this.data.type;
      if (type === 'userNickName' || type === 'userAvatarUrl') return;
      if (Object.prototype.hasOwnProperty.call(__openDataErrored, type)) return;
      __openDataErrored[type] = true;
      var self = this;
      setTimeout(function () { self.triggerEvent('error', { type: type }); }, 0);
    }
  }
});
