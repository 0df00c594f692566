/*
 * Holds both ends of the bridge between a web page and its host. In the page, the script gives a
 * call an id, adds the token and posts it as JSON text, or queues it until the channel is up. On
 * the host side, handle_message() checks that text and turns it into an event for the component
 * and, for a positive id, a script that passes the result back to the callback waiting under that
 * id. Neither function keeps state between calls.
 */
#include "app/engine_client/web_bridge.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace zrv::client::web_bridge {

namespace {

using Json = nlohmann::json;

// The navigations a page may ask the mini program for; the component performs them.
constexpr std::array<std::string_view, 5> kNavigations
    = { "navigateTo", "navigateBack", "redirectTo", "switchTab", "reLaunch" };

// Escaped to ASCII so the text is a safe JavaScript string literal whatever the page sent.
std::string dump(const Json& value)
{
    // Malformed UTF-8 becomes the replacement character; the library's default handler would throw
    // here.
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::int64_t id_of(const Json& message)
{
    // Yields 0, which means no reply, for an id that is missing, not an integer (1.5 or "1") or
    // above the signed 64-bit maximum. The parser stores non-negative integers as unsigned, hence
    // the range check before the cast. Negative ids pass through and get no reply either.
    auto it = message.find("id");
    if (it == message.end() || !it->is_number_integer()) return 0;
    if (it->is_number_unsigned()) {
        const auto id = it->get<std::uint64_t>();
        return id > std::uint64_t(std::numeric_limits<std::int64_t>::max())
            ? 0
            : static_cast<std::int64_t>(id);
    }
    return it->get<std::int64_t>();
}

// The text form of a value: texts as they are, anything else as its JSON.
std::string text_form(const Json& value)
{
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return dump(value);
}

} // namespace

std::optional<Outcome> handle_message(std::string_view text, std::string_view token)
{
    // The last argument turns exceptions off: bad JSON comes back as a discarded value.
    const Json message = Json::parse(text.begin(), text.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    auto sent_token = message.find("token");
    // The type is tested first because get_ref() throws when the value is not a string.
    if (sent_token == message.end() || !sent_token->is_string()
        || sent_token->get_ref<const std::string&>() != token)
        return std::nullopt;

    const std::int64_t id = id_of(message);
    auto api_it = message.find("api");
    const std::string api = api_it == message.end() ? std::string() : text_form(*api_it);
    auto arg_it = message.find("arg");
    // Anything but an object is replaced by {}, so the lookups and the event detail below can
    // count on one.
    const Json arg = arg_it != message.end() && arg_it->is_object() ? *arg_it : Json::object();

    Outcome out;
    // The script's success test looks for this ":ok" ending. It says the call was recognised, not
    // that the navigation has taken place.
    std::string answer = api + ":ok";
    if (api == "postMessage") {
        auto data = arg.find("data");
        out.event = "message";
        // JSON.stringify leaves out undefined members, so postMessage() without data arrives with
        // no `data` and is passed on as {"data":null}.
        out.detail_json = dump(Json { { "data", data == arg.end() ? Json() : *data } });
    } else if (std::find(kNavigations.begin(), kNavigations.end(), api) != kNavigations.end()) {
        out.event = "miniProgram";
        out.detail_json = dump(Json { { "api", api }, { "arg", arg } });
    } else {
        answer = api + ":fail 不支持";
    }
    // The page's wx.miniProgram.postMessage sends id 0 and expects no answer; the same api called
    // through WeixinJSBridge.invoke has a positive id and gets one.
    if (id > 0) {
        out.reply_id = id;
        // For id 3 and navigateTo the call reads __miniBridgeReply(3, {errMsg: "navigateTo:ok"}).
        // The guard in front makes it a no-op in a document where the script has not run.
        out.reply_script = "window.__miniBridgeReply && __miniBridgeReply(" + std::to_string(id)
            + ", {errMsg: " + dump(Json(answer)) + "})";
    }
    return out;
}

// In the script, connect() looks for the channel every 25 ms, up to 200 retries or about 5
// seconds, and then posts the queue in order. call() leaves functions out of the argument, so
// success, fail and complete stay in the page, and a callback is deleted as its reply arrives, so
// it runs at most once. getEnv is answered without the host, and an existing WeixinJSBridge or
// wx.miniProgram is left in place.
std::string bridge_script(std::string_view token)
{
    // Runs once per document (the __miniShim flag) and only in the main frame. Calls made
    // before the channel is up wait in `queue`; the token goes with every message so the host
    // can tell this script's messages from any other user of the channel.
    static constexpr std::string_view kBody = R"JS(
  if (window.top !== window || window.__miniShim) return;
  window.__miniShim = true;
  window.__wxjs_environment = 'miniprogram';
  var seq = 0, callbacks = {}, queue = [], bridge = null;
  function send(message) {
    message.token = token;
    var text = JSON.stringify(message);
    if (bridge) bridge.post(text); else queue.push(text);
  }
  function connect(tries) {
    if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.miniBridge;
        var waiting = queue;
        queue = [];
        for (var i = 0; i < waiting.length; i++) bridge.post(waiting[i]);
      });
    } else if (tries < 200) {
      setTimeout(function () { connect(tries + 1); }, 25);
    }
  }
  function call(api, arg, callback) {
    if (api === 'getEnv') { if (callback) callback({ miniprogram: true }); return; }
    var copy = {};
    if (arg && typeof arg === 'object')
      for (var k in arg) if (typeof arg[k] !== 'function') copy[k] = arg[k];
    var id = ++seq;
    if (callback) callbacks[id] = callback;
    send({ id: id, api: String(api), arg: copy });
  }
  window.__miniBridgeReply = function (id, result) {
    var callback = callbacks[id];
    delete callbacks[id];
    if (callback) callback(result);
  };
  function wrap(api) {
    return function (options) {
      options = options || {};
      call(api, options, function (result) {
        var ok = result && typeof result.errMsg === 'string' && /:ok$/.test(result.errMsg);
        if (ok) { if (options.success) options.success(result); }
        else if (options.fail) options.fail(result);
        if (options.complete) options.complete(result);
      });
    };
  }
  if (!window.WeixinJSBridge) {
    window.WeixinJSBridge = {
      invoke: function (name, arg, callback) {
        if (name === 'invokeMiniProgramAPI') {
          call(arg && arg.name, arg && arg.arg, function (result) {
            if (callback) callback({ err_msg: (result && result.errMsg) || '' });
          });
        } else if (callback) {
          callback({ err_msg: name + ':fail' });
        }
      },
      on: function () {},
      call: function () {}
    };
  }
  if (!window.wx) window.wx = {};
  if (!window.wx.miniProgram) {
    window.wx.miniProgram = {
      navigateTo: wrap('navigateTo'),
      navigateBack: wrap('navigateBack'),
      redirectTo: wrap('redirectTo'),
      switchTab: wrap('switchTab'),
      reLaunch: wrap('reLaunch'),
      postMessage: function (options) {
        send({ id: 0, api: 'postMessage', arg: { data: options ? options.data : undefined } });
      },
      getEnv: function (callback) { if (callback) callback({ miniprogram: true }); }
    };
  }
  connect(0);
  try { document.dispatchEvent(new Event('WeixinJSBridgeReady')); } catch (e) {}
)JS";
    std::string script = "(function () {\n  var token = ";
    // Written as a quoted literal into a local variable of the wrapping function, which the body
    // reads as `token`. The wrapper is also what allows the body's early return.
    script += dump(Json(std::string(token)));
    script += ";";
    script += kBody;
    script += "})();\n";
    return script;
}

} // namespace zrv::client::web_bridge
