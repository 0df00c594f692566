#include "engine/canvas/codec/svg.h"

#include "engine/base/ascii.h"
#include "engine/base/file.h"
#include "engine/base/lazy_library.h"
#include "engine/base/numeric.h"
#include "engine/canvas/codec/detail.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace zrv::codec::svg {

namespace {

// Files read for their natural size only; a document larger than this is not an icon.
constexpr uint64_t kMaxFileBytes = 64 << 20;

Error svg_fail(ErrorKind kind, std::string_view reason)
{
    return Error::make(kind, fmt::format("SVG: {}", reason));
}

// librsvg with the cairo, GObject and GLib functions it depends on, looked up through its
// handle: opened when the first SVG picture is decoded, not at every engine start.
#define ZRV_RSVG_FUNCTIONS(X)                                                                      \
    X(rsvg_handle_new_from_data)                                                                   \
    X(rsvg_handle_get_intrinsic_size_in_pixels)                                                    \
    X(rsvg_handle_get_intrinsic_dimensions)                                                        \
    X(rsvg_handle_render_document)                                                                 \
    X(g_object_unref)                                                                              \
    X(g_error_free)                                                                                \
    X(cairo_image_surface_create)                                                                  \
    X(cairo_image_surface_get_data)                                                                \
    X(cairo_image_surface_get_stride)                                                              \
    X(cairo_surface_status)                                                                        \
    X(cairo_surface_flush)                                                                         \
    X(cairo_surface_destroy)                                                                       \
    X(cairo_create)                                                                                \
    X(cairo_scale)                                                                                 \
    X(cairo_destroy)

struct RsvgLibrary {
    ZRV_RSVG_FUNCTIONS(ZRV_LIBRARY_FIELD)
};

RsvgLibrary s_rsvg;

ZRV_LIBRARY_RESOLVER(resolve_rsvg, s_rsvg, ZRV_RSVG_FUNCTIONS)

Result<const RsvgLibrary*> rsvg_library()
{
    static LazyLibrary library { kRsvgSoname, resolve_rsvg };
    if (auto loaded = library.load(); loaded.is_error())
        return svg_fail(ErrorKind::Unsupported, loaded.error().message);
    return &s_rsvg;
}

template <typename T> struct GObjectRef {
    const RsvgLibrary* lib = nullptr;
    T* object = nullptr;
    GObjectRef(const RsvgLibrary& l, T* o)
        : lib(&l)
        , object(o)
    {
    }
    GObjectRef(GObjectRef&& other) noexcept
        : lib(other.lib)
        , object(std::exchange(other.object, nullptr))
    {
    }
    GObjectRef& operator=(GObjectRef&&) = delete;
    ~GObjectRef()
    {
        if (object) lib->g_object_unref(object);
    }
};

Result<GObjectRef<RsvgHandle>> parse(const RsvgLibrary& rsvg, std::span<const uint8_t> bytes)
{
    GError* error = nullptr;
    // No base file: relative references have nothing to resolve against, so a document
    // cannot pull in other files.
    RsvgHandle* handle = rsvg.rsvg_handle_new_from_data(bytes.data(), gsize(bytes.size()), &error);
    if (!handle) {
        std::string reason = error && error->message ? error->message : "解析失败";
        if (error) rsvg.g_error_free(error);
        return svg_fail(ErrorKind::Parse, reason);
    }
    return GObjectRef<RsvgHandle> { rsvg, handle };
}

// The document's size: its width and height in pixels, else its view box; both must be
// positive normal numbers.
Result<std::pair<double, double>> document_size(const RsvgLibrary& rsvg, RsvgHandle* handle)
{
    double width = 0, height = 0;
    if (!rsvg.rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean has_width = false, has_height = false, has_viewbox = false;
        RsvgLength w, h;
        RsvgRectangle viewbox;
        rsvg.rsvg_handle_get_intrinsic_dimensions(
            handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
        if (!has_viewbox) return svg_fail(ErrorKind::Parse, "没有尺寸");
        width = viewbox.width;
        height = viewbox.height;
    }
    if (!std::isnormal(width) || !std::isnormal(height) || width < 0 || height < 0)
        return svg_fail(ErrorKind::Parse, "尺寸无效");
    return std::pair { width, height };
}

} // namespace

bool is_svg(std::string_view source, std::span<const uint8_t> bytes)
{
    // By the address.
    const std::string_view address = source.substr(0, source.find_first_of("?#"));
    if (address.size() >= 4 && ascii::ends_with_ignore_case(address, ".svg")) return true;
    if (source.starts_with("data:image/svg")) return true;

    // By the content.
    std::string_view head(
        reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kSniffWindow));
    if (bytes.size() > 2 && head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    while (!head.empty()
        && (head[0] == ' ' || head[0] == '\t' || head[0] == '\n' || head[0] == '\f'
            || head[0] == '\r'))
        head.remove_prefix(1);
    if (head.size() < 4) return false;
    if (head.starts_with("<svg")) return true;
    if (head.starts_with("<?xml")) return head.find("<svg", 1) != std::string_view::npos;
    return false;
}

Result<Rendered> rasterize(std::span<const uint8_t> bytes)
{
    const RsvgLibrary& rsvg = *ZRV_TRY(rsvg_library());
    auto handle = ZRV_TRY(parse(rsvg, bytes));
    const auto [width, height] = ZRV_TRY(document_size(rsvg, handle.object));

    const double factor = std::min(double(kMaxSide) / std::max(width, height), double(kMaxFactor));
    const int pw = std::max(1, saturate_round<int>(width * factor));
    const int ph = std::max(1, saturate_round<int>(height * factor));

    cairo_surface_t* surface = rsvg.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    struct SurfaceRef {
        const RsvgLibrary& lib;
        cairo_surface_t* s;
        ~SurfaceRef() { lib.cairo_surface_destroy(s); }
    } surface_ref { rsvg, surface };
    if (rsvg.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return svg_fail(ErrorKind::OutOfMemory, "无法创建画布");
    cairo_t* cr = rsvg.cairo_create(surface);
    rsvg.cairo_scale(cr, pw / width, ph / height);
    const RsvgRectangle viewport { 0, 0, width, height };
    GError* error = nullptr;
    const bool drawn = rsvg.rsvg_handle_render_document(handle.object, cr, &viewport, &error);
    rsvg.cairo_destroy(cr);
    if (error) rsvg.g_error_free(error);
    if (!drawn) return svg_fail(ErrorKind::Parse, "渲染失败");
    rsvg.cairo_surface_flush(surface);

    // Cairo's pixels are premultiplied native-endian words 0xAARRGGBB.
    Rendered out;
    out.natural_width = float(width);
    out.natural_height = float(height);
    out.picture = Picture { uint32_t(pw), uint32_t(ph), {} };
    out.picture.rgba.resize(uint64_t(pw) * ph * 4);
    const unsigned char* data = rsvg.cairo_image_surface_get_data(surface);
    const int stride = rsvg.cairo_image_surface_get_stride(surface);
    for (int y = 0; y < ph; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        uint8_t* out_row = out.picture.rgba.data() + uint64_t(y) * uint64_t(pw) * 4;
        for (int x = 0; x < pw; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint8_t* q = out_row + size_t(x) * 4;
            uint8_t c[3] = { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) };
            if (a == 0) {
                std::memset(q, 0, 4);
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                q[i] = a == 255 ? c[i]
                                : uint8_t(std::min(255.0, std::trunc(c[i] / (a / 255.0) + 0.5)));
            }
            q[3] = uint8_t(a);
        }
    }
    return out;
}

Result<Rendered> decode_any(std::string_view source, std::span<const uint8_t> bytes)
{
    if (is_svg(source, bytes)) return rasterize(bytes);
    auto picture = ZRV_TRY(decode(bytes));
    Rendered out;
    out.natural_width = float(picture.width);
    out.natural_height = float(picture.height);
    out.picture = std::move(picture);
    return out;
}

Result<Size> natural_size(std::span<const uint8_t> bytes)
{
    const RsvgLibrary& rsvg = *ZRV_TRY(rsvg_library());
    auto handle = ZRV_TRY(parse(rsvg, bytes));
    const auto [width, height] = ZRV_TRY(document_size(rsvg, handle.object));
    return Size { std::max(1u, saturate_round<uint32_t>(width)),
        std::max(1u, saturate_round<uint32_t>(height)) };
}

std::optional<Size> natural_size_of_file(std::string_view source, const std::filesystem::path& path)
{
    auto bytes = read_file_bytes(path, kMaxFileBytes);
    if (bytes.is_error() || !is_svg(source, *bytes)) return std::nullopt;
    auto size = natural_size(*bytes);
    if (size.is_error()) return std::nullopt;
    return *size;
}

} // namespace zrv::codec::svg
