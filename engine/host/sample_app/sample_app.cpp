#include "engine/host/sample_app/sample_app.h"

namespace zrv::host::sample_app {

namespace {

// Shop home: search entry, banner swiper, quick entries, a flash sale with a live countdown
// and stock bars, hot and new products with a loading row, a new-user coupon dialog.
constexpr std::string_view kIndexWxml = R"(<view class="page">
  <view class="top">
    <view class="search" bindtap="onSearch">🔍 搜索商品</view>
    <view class="msg" bindtap="onMessages">消息</view>
  </view>
  <swiper class="banner" autoplay="{{true}}" circular="{{true}}" indicator-dots="{{true}}" interval="3000">
    <swiper-item wx:for="{{banners}}" wx:key="id"><view class="slide" style="background:{{item.color}}">{{item.title}}</view></swiper-item>
  </swiper>
  <view class="grid">
    <view class="entry" wx:for="{{entries}}" wx:key="name" data-url="{{item.url}}" bindtap="onEntry">{{item.icon}}<text class="entry-name">{{item.name}}</text></view>
  </view>
  <view class="section">
    <view class="section-head">限时秒杀 <text class="countdown">{{countdown}}</text></view>
    <scroll-view scroll-x="{{true}}" class="sale">
      <view class="sale-item" wx:for="{{sale}}" wx:key="id" data-id="{{item.id}}" bindtap="onProduct">
        <text>{{item.name}}</text><text class="price">¥{{item.price}}</text>
        <view class="stock"><view class="stock-bar" style="width:{{item.sold}}%"></view></view>
      </view>
    </scroll-view>
  </view>
  <view class="section"><view class="section-head">热卖商品</view>
    <view class="product" wx:for="{{hot}}" wx:key="id" data-id="{{item.id}}" bindtap="onProduct">{{item.name}} <text class="price">¥{{item.price}}</text></view>
  </view>
  <view class="section"><view class="section-head">新品上架</view>
    <view class="product" wx:for="{{fresh}}" wx:key="id" data-id="{{item.id}}" bindtap="onProduct">{{item.name}} <text class="price">¥{{item.price}}</text></view>
    <view class="loading" wx:if="{{loadingMore}}">加载中…</view>
  </view>
  <view class="coupon-mask" wx:if="{{showCoupon}}">
    <view class="coupon"><text>新人专享 20 元券</text><button size="mini" bindtap="onCloseCoupon">收下</button></view>
  </view>
</view>)";

constexpr std::string_view kIndexWxss = R"(.page { background: #f5f5f5; }
.top { display: flex; flex-direction: row; padding: 8px; background: #ff5000; }
.search { flex: 1; background: #ffffff; border-radius: 16px; padding: 6px 12px; color: #999999; }
.msg { color: #ffffff; padding: 6px; }
.banner { height: 150px; }
.slide { height: 150px; color: #ffffff; font-size: 20px; padding: 20px; }
.grid { display: flex; flex-direction: row; flex-wrap: wrap; background: #ffffff; }
.entry { width: 25%; padding: 10px 0; text-align: center; font-size: 22px; }
.entry-name { display: block; font-size: 12px; color: #333333; }
.section { margin-top: 10px; background: #ffffff; padding: 10px; }
.section-head { font-weight: bold; padding-bottom: 6px; }
.countdown { color: #ff5000; margin-left: 8px; }
.sale { white-space: nowrap; }
.sale-item { display: inline-block; width: 100px; margin-right: 8px; }
.price { color: #ff5000; }
.stock { height: 4px; background: #eeeeee; border-radius: 2px; }
.stock-bar { height: 4px; background: #ff5000; border-radius: 2px; }
.product { padding: 10px 0; border-bottom: 1px solid #eeeeee; }
.loading { text-align: center; color: #999999; padding: 10px; }
.coupon-mask { position: fixed; left: 0; top: 0; right: 0; bottom: 0; background: rgba(0,0,0,0.5); }
.coupon { margin: 200px 40px; background: #ffffff; border-radius: 12px; padding: 20px; text-align: center; }
)";

constexpr std::string_view kIndexJs = R"(function products(prefix, n, base) {
  var list = [];
  for (var i = 0; i < n; i++) list.push({ id: prefix + i, name: prefix + ' 商品 ' + (i + 1), price: base + i * 3, sold: (i * 17) % 100 });
  return list;
}
function pad(n) { return n < 10 ? '0' + n : '' + n; }
Page({
  data: {
    banners: [{ id: 1, title: '年货节 满 300 减 50', color: '#ff5000' }, { id: 2, title: '数码好物', color: '#3478f6' }, { id: 3, title: '生鲜直送', color: '#07c160' }],
    entries: [{ name: '分类', icon: '📦', url: '/pages/category/category' }, { name: '购物车', icon: '🛒', url: '/pages/cart/cart' },
      { name: '画布', icon: '🎨', url: '/pages/canvas/canvas' }, { name: '组件', icon: '🧩', url: '/pages/components/components' }],
    countdown: '02:00:00', sale: products('秒杀', 6, 9), hot: products('热卖', 4, 29), fresh: products('新品', 4, 49),
    loadingMore: false, showCoupon: true
  },
  onLoad: function () {
    var left = 7200, self = this;
    this.timer = setInterval(function () {
      left = left > 0 ? left - 1 : 0;
      self.setData({ countdown: pad(Math.floor(left / 3600)) + ':' + pad(Math.floor(left / 60) % 60) + ':' + pad(left % 60) });
    }, 1000);
  },
  onUnload: function () { clearInterval(this.timer); },
  onPullDownRefresh: function () {
    wx.showToast({ title: '刷新中', icon: 'loading' });
    var self = this;
    setTimeout(function () { self.setData({ hot: products('热卖', 4, 29) }); wx.stopPullDownRefresh(); wx.hideToast(); }, 800);
  },
  onReachBottom: function () {
    if (this.data.loadingMore) return;
    this.setData({ loadingMore: true });
    var self = this;
    setTimeout(function () { self.setData({ fresh: self.data.fresh.concat(products('新品' + self.data.fresh.length, 2, 59)), loadingMore: false }); }, 600);
  },
  onSearch: function () { wx.navigateTo({ url: '/pages/search/search' }); },
  onMessages: function () { wx.navigateTo({ url: '/pages/messages/messages' }); },
  onEntry: function (e) { wx.navigateTo({ url: e.currentTarget.dataset.url }); },
  onProduct: function (e) { wx.navigateTo({ url: '/pages/detail/detail?id=' + e.currentTarget.dataset.id }); },
  onCloseCoupon: function () { this.setData({ showCoupon: false }); }
});
)";

// Takeaway-style category page with a cart kept in storage.
constexpr std::string_view kCategoryWxml = R"(<view class="cat">
  <view class="left"><view wx:for="{{categories}}" wx:key="*this" class="cat-item {{index === current ? 'on' : ''}}" data-i="{{index}}" bindtap="onPick">{{item}}</view></view>
  <view class="right">
    <view class="goods" wx:for="{{goods}}" wx:key="id"><text>{{item.name}}</text><text class="price">¥{{item.price}}</text><view class="add" data-id="{{item.id}}" bindtap="onAdd">＋</view></view>
  </view>
  <view class="cart-bar" bindtap="onToggleCart">🛒 {{count}} 件　合计 ¥{{total}}</view>
  <view class="cart-pop" wx:if="{{showCart}}"><view wx:for="{{cart}}" wx:key="id">{{item.name}} × {{item.n}}</view></view>
</view>)";

constexpr std::string_view kCategoryWxss = R"(.cat { display: flex; flex-direction: row; }
.left { width: 90px; background: #f5f5f5; }
.cat-item { padding: 14px 8px; color: #666666; }
.on { background: #ffffff; color: #ff5000; }
.right { flex: 1; padding: 8px; }
.goods { display: flex; flex-direction: row; justify-content: space-between; padding: 10px 0; }
.price { color: #ff5000; }
.add { width: 22px; height: 22px; border-radius: 11px; background: #ff5000; color: #ffffff; text-align: center; }
.cart-bar { position: fixed; left: 0; right: 0; bottom: 0; height: 48px; background: #333333; color: #ffffff; padding: 12px; }
.cart-pop { position: fixed; left: 0; right: 0; bottom: 48px; background: #ffffff; padding: 12px; }
)";

constexpr std::string_view kCategoryJs = R"(var names = ['水果', '蔬菜', '零食', '饮料', '日用'];
function goodsOf(i) { var out = []; for (var k = 0; k < 5; k++) out.push({ id: i * 10 + k, name: names[i] + ' ' + (k + 1), price: 5 + k * 2 + i }); return out; }
Page({
  data: { categories: names, current: 0, goods: goodsOf(0), cart: [], count: 0, total: 0, showCart: false },
  onLoad: function () { var cart = wx.getStorageSync('categoryCart') || []; this.show(cart); },
  show: function (cart) {
    var count = 0, total = 0;
    cart.forEach(function (c) { count += c.n; total += c.n * c.price; });
    this.setData({ cart: cart, count: count, total: total });
  },
  onPick: function (e) { var i = e.currentTarget.dataset.i; this.setData({ current: i, goods: goodsOf(i) }); },
  onAdd: function (e) {
    var id = e.currentTarget.dataset.id, cart = this.data.cart.slice(), found = null;
    cart.forEach(function (c) { if (c.id === id) found = c; });
    if (found) found.n += 1;
    else this.data.goods.forEach(function (g) { if (g.id === id) cart.push({ id: g.id, name: g.name, price: g.price, n: 1 }); });
    wx.setStorageSync('categoryCart', cart);
    this.show(cart);
  },
  onToggleCart: function () { this.setData({ showCart: !this.data.showCart }); }
});
)";

// Shopping cart with check boxes, removal behind a modal and a checkout bar.
constexpr std::string_view kCartWxml = R"(<view class="cart">
  <view class="empty" wx:if="{{items.length === 0}}">购物车是空的<button size="mini" bindtap="onShop">去逛逛</button></view>
  <checkbox-group bindchange="onCheck" wx:else>
    <view class="row" wx:for="{{items}}" wx:key="id"><checkbox value="{{item.id}}" checked="{{item.checked}}" /><text class="name">{{item.name}}</text><text class="price">¥{{item.price}}</text><text class="del" data-id="{{item.id}}" bindtap="onRemove">删除</text></view>
  </checkbox-group>
  <view class="bar"><text>合计 ¥{{total}}</text><button size="mini" type="primary" bindtap="onCheckout">结算</button></view>
</view>)";

constexpr std::string_view kCartWxss
    = R"(.row { display: flex; flex-direction: row; align-items: center; padding: 12px; border-bottom: 1px solid #eeeeee; }
.name { flex: 1; margin-left: 8px; }
.price { color: #ff5000; margin-right: 12px; }
.del { color: #999999; }
.empty { padding: 80px 0; text-align: center; color: #999999; }
.bar { position: fixed; left: 0; right: 0; bottom: 0; display: flex; flex-direction: row; justify-content: space-between; padding: 10px; background: #ffffff; }
)";

constexpr std::string_view kCartJs = R"(Page({
  data: { items: [{ id: 'a', name: '保温杯', price: 59, checked: true }, { id: 'b', name: '蓝牙耳机', price: 199, checked: false }, { id: 'c', name: '帆布袋', price: 25, checked: true }], total: 0 },
  onLoad: function () { this.sum(); },
  sum: function () { var t = 0; this.data.items.forEach(function (i) { if (i.checked) t += i.price; }); this.setData({ total: t }); },
  onCheck: function (e) { var on = e.detail.value; this.setData({ items: this.data.items.map(function (i) { return Object.assign({}, i, { checked: on.indexOf(i.id) >= 0 }); }) }); this.sum(); },
  onRemove: function (e) {
    var id = e.currentTarget.dataset.id, self = this;
    wx.showModal({ title: '删除商品', content: '确定从购物车删除吗？', success: function (r) {
      if (r.confirm) { self.setData({ items: self.data.items.filter(function (i) { return i.id !== id; }) }); self.sum(); }
    } });
  },
  onCheckout: function () { wx.setStorageSync('checkoutItems', this.data.items.filter(function (i) { return i.checked; })); wx.navigateTo({ url: '/pages/order/confirm' }); },
  onShop: function () { wx.switchTab({ url: '/pages/index/index' }); }
});
)";

// Profile with a user header from storage, order counts, a menu and log-out.
constexpr std::string_view kProfileWxml = R"(<view>
  <view class="head"><view class="avatar">{{user.initial}}</view><text class="nick">{{user.nickName}}</text></view>
  <view class="orders"><view class="order" wx:for="{{orders}}" wx:key="name"><text class="n">{{item.n}}</text><text>{{item.name}}</text></view></view>
  <view class="menu"><view class="menu-item" wx:for="{{menu}}" wx:key="*this" bindtap="onMenu" data-name="{{item}}">{{item}} ›</view></view>
  <button class="logout" bindtap="onLogout">退出登录</button>
</view>)";

constexpr std::string_view kProfileWxss
    = R"(.head { display: flex; flex-direction: row; align-items: center; padding: 24px; background: #ff5000; }
.avatar { width: 56px; height: 56px; border-radius: 28px; background: #ffffff; color: #ff5000; font-size: 24px; text-align: center; line-height: 56px; }
.nick { color: #ffffff; margin-left: 12px; font-size: 18px; }
.orders { display: flex; flex-direction: row; background: #ffffff; }
.order { flex: 1; text-align: center; padding: 12px 0; }
.n { display: block; font-weight: bold; }
.menu { margin-top: 10px; background: #ffffff; }
.menu-item { padding: 14px; border-bottom: 1px solid #eeeeee; }
.logout { margin: 20px; }
)";

constexpr std::string_view kProfileJs = R"(Page({
  data: { user: { nickName: '未登录', initial: '?' }, orders: [{ name: '待付款', n: 1 }, { name: '待发货', n: 0 }, { name: '待收货', n: 2 }, { name: '待评价', n: 3 }],
    menu: ['收货地址', '我的优惠券', '联系客服', '设置'] },
  onShow: function () {
    var u = wx.getStorageSync('userInfo');
    if (u && u.nickName) this.setData({ user: { nickName: u.nickName, initial: u.nickName.charAt(0) } });
  },
  onMenu: function (e) { wx.showToast({ title: e.currentTarget.dataset.name, icon: 'none' }); },
  onLogout: function () {
    var self = this;
    wx.showModal({ title: '退出登录', content: '确定退出当前账号吗？', success: function (r) {
      if (r.confirm) { wx.removeStorageSync('userInfo'); self.setData({ user: { nickName: '未登录', initial: '?' } }); wx.navigateTo({ url: '/pages/login/login' }); }
    } });
  }
});
)";

// Product detail with its own back bar, swiper, spec and quantity, reviews, a rich-text
// description, a fixed action bar and a half-screen spec sheet.
constexpr std::string_view kDetailWxml = R"(<view class="detail">
  <view class="back-bar"><text bindtap="onBack">‹ 返回</text></view>
  <swiper class="pics" indicator-dots="{{true}}"><swiper-item wx:for="{{pics}}" wx:key="*this"><view class="pic" style="background:{{item}}"></view></swiper-item></swiper>
  <view class="info"><text class="price">¥{{price}}</text><text class="title">{{title}}</text></view>
  <view class="spec" bindtap="onOpenSheet">规格：{{spec}}　数量：{{qty}} ›</view>
  <view class="reviews"><view wx:for="{{reviews}}" wx:key="*this" class="review">“{{item}}”</view></view>
  <rich-text nodes="{{desc}}"></rich-text>
  <view class="actions"><button size="mini" bindtap="onAddCart">加入购物车</button><button size="mini" type="primary" bindtap="onBuy">立即购买</button></view>
  <view class="sheet" wx:if="{{sheet}}">
    <view class="specs"><view wx:for="{{specs}}" wx:key="*this" class="chip {{item === spec ? 'on' : ''}}" data-s="{{item}}" bindtap="onSpec">{{item}}</view></view>
    <view class="qty"><text bindtap="onLess">－</text><text>{{qty}}</text><text bindtap="onMore">＋</text></view>
    <button bindtap="onCloseSheet">确定</button>
  </view>
</view>)";

constexpr std::string_view kDetailWxss = R"(.back-bar { padding: 10px; background: #ffffff; }
.pics { height: 260px; }
.pic { height: 260px; }
.info { padding: 12px; background: #ffffff; }
.price { color: #ff5000; font-size: 22px; display: block; }
.title { font-size: 16px; }
.spec { margin-top: 10px; padding: 12px; background: #ffffff; }
.review { padding: 8px 12px; color: #666666; }
.actions { position: fixed; left: 0; right: 0; bottom: 0; display: flex; flex-direction: row; justify-content: flex-end; padding: 8px; background: #ffffff; }
.sheet { position: fixed; left: 0; right: 0; bottom: 0; height: 50%; background: #ffffff; padding: 16px; }
.chip { display: inline-block; padding: 4px 10px; margin: 4px; border: 1px solid #dddddd; border-radius: 12px; }
.on { border-color: #ff5000; color: #ff5000; }
.qty { display: flex; flex-direction: row; justify-content: space-around; padding: 12px; }
)";

constexpr std::string_view kDetailJs = R"(Page({
  data: { id: '', title: '', price: 0, pics: ['#ffd8c2', '#c2e0ff', '#d4f5d4'], specs: ['标准版', '加大版', '礼盒装'], spec: '标准版', qty: 1,
    reviews: ['质量很好', '物流很快', '会回购'], desc: '<p>精选材质，<b>七天无理由</b>退换。</p>', sheet: false },
  onLoad: function (q) { this.setData({ id: q.id || '', title: '商品 ' + (q.id || ''), price: 99 }); },
  onBack: function () { wx.navigateBack(); },
  onOpenSheet: function () { this.setData({ sheet: true }); },
  onCloseSheet: function () { this.setData({ sheet: false }); },
  onSpec: function (e) { this.setData({ spec: e.currentTarget.dataset.s }); },
  onLess: function () { if (this.data.qty > 1) this.setData({ qty: this.data.qty - 1 }); },
  onMore: function () { this.setData({ qty: this.data.qty + 1 }); },
  onAddCart: function () { wx.showToast({ title: '已加入购物车' }); },
  onBuy: function () { wx.navigateTo({ url: '/pages/order/confirm?id=' + this.data.id }); }
});
)";

// Three canvases drawn through the older canvas context API.
constexpr std::string_view kCanvasWxml = R"(<view class="cv">
  <canvas canvas-id="bars" class="board"></canvas>
  <canvas canvas-id="pie" class="board"></canvas>
  <canvas canvas-id="text" class="board"></canvas>
  <view class="btns"><button size="mini" bindtap="onBack">返回</button><button size="mini" bindtap="onHome">首页</button></view>
</view>)";

constexpr std::string_view kCanvasWxss
    = R"(.board { width: 300px; height: 150px; margin: 10px auto; background: #ffffff; }
.btns { display: flex; flex-direction: row; justify-content: center; }
)";

constexpr std::string_view kCanvasJs = R"(Page({
  onReady: function () {
    if (typeof wx.createCanvasContext !== 'function') return;
    var bars = wx.createCanvasContext('bars');
    [40, 90, 60, 120, 80].forEach(function (h, i) { bars.setFillStyle('#ff5000'); bars.fillRect(20 + i * 50, 140 - h, 30, h); });
    bars.draw();
    var pie = wx.createCanvasContext('pie');
    pie.setFillStyle('#3478f6'); pie.beginPath(); pie.moveTo(150, 75); pie.arc(150, 75, 60, 0, 4); pie.fill();
    pie.setFillStyle('#07c160'); pie.beginPath(); pie.moveTo(150, 75); pie.arc(150, 75, 60, 4, 6.283); pie.fill();
    pie.draw();
    var t = wx.createCanvasContext('text');
    t.setFontSize(20); t.setFillStyle('#333333'); t.fillText('画布示例', 100, 80); t.draw();
  },
  onBack: function () { wx.navigateBack(); },
  onHome: function () { wx.reLaunch({ url: '/pages/index/index' }); }
});
)";

// A showcase of built-in components and a CSS animation.
constexpr std::string_view kComponentsWxml = R"(<view class="show">
  <swiper class="sw" indicator-dots="{{true}}"><swiper-item wx:for="{{colors}}" wx:key="*this"><view class="sw-item" style="background:{{item}}"></view></swiper-item></swiper>
  <picker range="{{cities}}" value="{{city}}" bindchange="onCity"><view class="row">城市：{{cities[city]}}</view></picker>
  <rich-text nodes="<b>富文本</b> 与 <i>斜体</i>"></rich-text>
  <checkbox-group bindchange="onFruits"><label wx:for="{{fruits}}" wx:key="*this"><checkbox value="{{item}}" />{{item}}</label></checkbox-group>
  <radio-group bindchange="onSize"><label wx:for="{{sizes}}" wx:key="*this"><radio value="{{item}}" />{{item}}</label></radio-group>
  <view class="spin"></view>
  <view class="row">已选：{{chosen}}</view>
  <view class="btns"><button size="mini" bindtap="onBack">返回</button><button size="mini" bindtap="onHome">首页</button></view>
</view>)";

constexpr std::string_view kComponentsWxss = R"(.sw { height: 120px; }
.sw-item { height: 120px; }
.row { padding: 12px; }
.spin { width: 40px; height: 40px; margin: 12px; background: #ff5000; animation: spin 2s linear infinite; }
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
.btns { display: flex; flex-direction: row; justify-content: center; }
)";

constexpr std::string_view kComponentsJs = R"(Page({
  data: { colors: ['#ff5000', '#3478f6', '#07c160'], cities: ['北京', '上海', '广州', '深圳'], city: 0,
    fruits: ['苹果', '香蕉', '橙子'], sizes: ['小', '中', '大'], chosen: '无' },
  onCity: function (e) { this.setData({ city: Number(e.detail.value) }); },
  onFruits: function (e) { this.setData({ chosen: e.detail.value.join('、') || '无' }); },
  onSize: function (e) { this.setData({ chosen: '尺寸 ' + e.detail.value }); },
  onBack: function () { wx.navigateBack(); },
  onHome: function () { wx.reLaunch({ url: '/pages/index/index' }); }
});
)";

constexpr SamplePage kPages[] = {
    { "pages/index/index", kIndexWxml, kIndexWxss, kIndexJs },
    { "pages/category/category", kCategoryWxml, kCategoryWxss, kCategoryJs },
    { "pages/cart/cart", kCartWxml, kCartWxss, kCartJs },
    { "pages/profile/profile", kProfileWxml, kProfileWxss, kProfileJs },
    { "pages/detail/detail", kDetailWxml, kDetailWxss, kDetailJs },
    { "pages/canvas/canvas", kCanvasWxml, kCanvasWxss, kCanvasJs },
    { "pages/components/components", kComponentsWxml, kComponentsWxss, kComponentsJs },
};

} // namespace

std::span<const SamplePage> pages()
{
    return kPages;
}

} // namespace zrv::host::sample_app
