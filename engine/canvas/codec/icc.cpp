#include "engine/canvas/codec/detail.h"

#include <lcms2.h>

#include <mutex>

namespace zrv::codec::detail {

namespace {

// lcms2 reports bad profiles through a process-wide handler that prints by default; the
// failures already show as a missing transform, so the messages are dropped.
void quiet(cmsContext, cmsUInt32Number, const char*)
{
}

void install_quiet_handler()
{
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(quiet); });
}

struct Profiles {
    cmsHPROFILE input = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ~Profiles()
    {
        if (transform) cmsDeleteTransform(transform);
        if (srgb) cmsCloseProfile(srgb);
        if (input) cmsCloseProfile(input);
    }
};

// A transform from the profile to sRGB for the given input layout, when the profile is of
// the expected colour space.
bool open(std::span<const uint8_t> profile, cmsColorSpaceSignature space,
    cmsUInt32Number input_format, cmsUInt32Number flags, Profiles& out)
{
    if (profile.empty()) return false;
    install_quiet_handler();
    out.input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!out.input || cmsGetColorSpace(out.input) != space) return false;
    out.srgb = cmsCreate_sRGBProfile();
    if (!out.srgb) return false;
    out.transform = cmsCreateTransform(
        out.input, input_format, out.srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, flags);
    return out.transform != nullptr;
}

} // namespace

void rgb_profile_to_srgb(std::span<const uint8_t> profile, Picture& picture)
{
    Profiles profiles;
    if (!open(profile, cmsSigRgbData, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA, profiles)) return;
    const uint64_t pixels = uint64_t(picture.width) * picture.height;
    // One row at a time keeps the pixel count of each call within lcms2's 32-bit counts.
    for (uint32_t y = 0; y < picture.height && pixels > 0; ++y) {
        uint8_t* row = picture.rgba.data() + uint64_t(y) * picture.width * 4;
        cmsDoTransform(profiles.transform, row, row, picture.width);
    }
}

void cmyk_to_srgb(std::span<const uint8_t> profile, std::span<const uint8_t> cmyk, Picture& out)
{
    out.rgba.resize(uint64_t(out.width) * out.height * 4);
    Profiles profiles;
    if (open(profile, cmsSigCmykData, TYPE_CMYK_8, 0, profiles)) {
        for (uint32_t y = 0; y < out.height; ++y) {
            const uint64_t at = uint64_t(y) * out.width * 4;
            cmsDoTransform(profiles.transform, cmyk.data() + at, out.rgba.data() + at, out.width);
        }
        for (size_t i = 3; i < out.rgba.size(); i += 4)
            out.rgba[i] = 255;
        return;
    }
    // Without a profile: each channel is what the ink and the black leave of white.
    for (size_t i = 0; i + 3 < cmyk.size() && i + 3 < out.rgba.size(); i += 4) {
        const uint32_t k = 255 - cmyk[i + 3];
        for (int c = 0; c < 3; ++c)
            out.rgba[i + c] = uint8_t(((255 - cmyk[i + c]) * k + 127) / 255);
        out.rgba[i + 3] = 255;
    }
}

} // namespace zrv::codec::detail
