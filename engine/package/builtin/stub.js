// The __KIND__ component answers as if its platform service were unavailable here.
Component({
  properties: { unitId: String, adIntervals: Number, adType: String, adTheme: String, type: String, appid: String, productId: String },
  lifetimes: {
    attached: function () {
      var kind = '__KIND__';
      var self = this;
      if (kind === 'ad' || kind === 'ad-custom') {
        setTimeout(function () { self.triggerEvent('error', { errCode: 1004 }); }, 0);
      } else if (kind === 'official-account' || kind === 'official-account-publish') {
        setTimeout(function () { self.triggerEvent('error', { status: 5, errMsg: kind + ':fail scene not supported' }); }, 0);
      }
    }
  },
  methods: {
    _onTap: function () {
      var kind = '__KIND__';
      if (kind === 'store-product' || kind === 'store-coupon' || kind === 'store-gift')
        this.triggerEvent('entererror', { code: -1, message: '当前环境不支持跳转微信小店' });
      else if (kind === 'functional-page-navigator')
        this.triggerEvent('fail', { errMsg: 'navigateToFunctionalPage:fail 当前环境不支持功能页' });
    }
  }
});
