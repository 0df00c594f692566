// A frozen clock for reproducible renders of pages that show today's date.
(function (g) {
  var fake = typeof __native_fake_now === 'function' ? (Number(__native_fake_now()) || 0) : 0;
  if (!fake) return;
  var RealDate = Date;
  function FakeDate() {
    // Called without `new`, Date gives the current time as a string, as the real one does.
    if (!(this instanceof FakeDate) && new.target === undefined) return new RealDate(fake).toString();
    if (arguments.length === 0) return new RealDate(fake);
    return Reflect.construct(RealDate, Array.prototype.slice.call(arguments));
  }
  FakeDate.prototype = RealDate.prototype;
  FakeDate.now = function () { return fake; };
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  g.Date = FakeDate;
  if (typeof console !== 'undefined' && console.log) console.log('[固定时钟] Date 已锁在 ' + new RealDate(fake).toISOString());
})(this);
