/*
 * Answers each queued snapshot request by painting one node, encoding the pixels and calling the
 * script back with the result. A raw request is first reduced to checked fields, then served as a
 * file or as bytes, and success or failure both end in the same callback, matched by sequence
 * number. Nothing is served until the page has a layout. Bytes must be in the binary channel
 * before the callback runs, and promise jobs run once after the whole batch.
 */
#include "engine/host/services/snapshot.h"

#include <cstdio>

#include "engine/base/file.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/js/bin_channel.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::host::snapshot {

namespace {

struct Request {
    uint32_t seq = 0;
    std::string cid;
    bool rgba = false;
    bool file = true;
};

// Reads each field by itself, so a missing or wrongly typed one keeps its default and the request
// is still answered.
Request request_of(const JsonValue& r)
{
    Request out;
    if (!r.is_object()) return out;
    // A negative, fractional or too large number leaves seq at 0; 4294967296, for one, is past
    // UINT32_MAX.
    if (auto it = r.find("seq");
        it != r.end() && it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX)
        out.seq = uint32_t(it->get<uint64_t>());
    if (auto it = r.find("cid"); it != r.end() && it->is_string()) out.cid = it->get<std::string>();
    if (auto it = r.find("format"); it != r.end() && it->is_string()) out.rgba = *it == "rgba";
    // Any string other than "arraybuffer" asks for a file.
    if (auto it = r.find("type"); it != r.end() && it->is_string()) out.file = *it != "arraybuffer";
    return out;
}

// The answer object of one request, or the failure text.
Result<JsonValue> serve(
    wxml_renderer::WxmlRenderer& renderer, const Request& r, const std::filesystem::path& files)
{
    auto& painter = static_cast<wxml_renderer::WxmlPainter&>(renderer.painter());
    auto shot = ZRV_TRY(painter.snapshot_subtree(r.cid));
    std::string payload;
    if (r.rgba) {
        payload.assign(shot.pixels.begin(), shot.pixels.end());
    } else {
        // The last argument is the row stride in bytes, four per pixel: a 100 px wide shot has
        // rows of 400.
        const auto png = ZRV_TRY(codec::encode_png_rgba(
            shot.pixels.data(), shot.width, shot.height, size_t(shot.width) * 4));
        payload.assign(png.begin(), png.end());
    }
    // Swapping with an empty vector frees the raw pixels now, while clear() could keep the
    // allocation. Width and height are still read from shot below.
    std::vector<uint8_t>().swap(shot.pixels);
    JsonValue out = { { "width", shot.width }, { "height", shot.height } };
    if (r.file) {
        const auto temp = wxfs::wxfile::new_temp(r.rgba ? "rgba" : "png", files);
        (void)wxfs::wxfile::temp_dir(files);
        // The file is whole under its name before the script hears of the path.
        ZRV_TRY(write_file_private(temp.host_path.string(), payload));
        out["tempFilePath"] = temp.virtual_path;
    } else {
        // The bytes wait beside the answer; the script takes them as an ArrayBuffer.
        js::bin_channel::put(js::bin_channel::kSnapshot, r.seq, std::move(payload));
        out["binId"] = r.seq;
    }
    return out;
}

} // namespace

bool tick(runtime::MiniApp& app, wxml_renderer::WxmlRenderer* renderer)
{
    std::vector<JsonValue> requests = app.take_host_requests("snapshot");
    if (requests.empty()) return false;
    if (!renderer || !renderer->cached_layout()) {
        // Put back in the order taken, so the requests are answered in that order later.
        for (JsonValue& r : requests)
            app.push_host_request("snapshot", std::move(r));
        return false;
    }
    for (const JsonValue& raw : requests) {
        const Request r = request_of(raw);
        auto answer = serve(*renderer, r, app.file_root());
        const bool ok = answer.is_ok();
        const JsonValue result = ok
            ? answer.release_value()
            : JsonValue { { "errMsg", "takeSnapshot:fail " + answer.error().message } };
        // The result goes into the script source as JSON text, so quotes inside an error message
        // cannot end the expression early.
        auto done = app.eval("__snapshotDone(" + std::to_string(r.seq) + ", "
            + (ok ? "true" : "false") + ", " + json::write(result) + ")");
        if (done.is_error())
            std::fprintf(
                stderr, "⚠️ takeSnapshot 回调失败：%s\n", done.error().message.c_str());
        // Bytes the callback did not take are let go with the frame.
        if (ok && !r.file) (void)js::bin_channel::take(js::bin_channel::kSnapshot, r.seq);
    }
    app.pump_jobs();
    return true;
}

} // namespace zrv::host::snapshot
