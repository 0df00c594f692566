#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text encodings of the file APIs ("utf8", "base64", "hex", ...) and the digests getFileInfo
// reports. Pure functions; any thread. An unsupported encoding is reported as none and the
// caller words the error.
namespace zrv::wxfs::codec {

using Bytes = std::vector<uint8_t>;

// Trims Unicode white space, lowers ASCII letters and drops every "-": "UTF-8" -> "utf8".
[[nodiscard]] std::string norm(std::string_view name);

// Bytes -> text in the named encoding; none when the encoding is not known ("" included).
[[nodiscard]] std::optional<std::string> decode(
    std::span<const uint8_t> bytes, std::string_view name);

// Text -> bytes; "" means UTF-8. None for an unknown encoding, or text that is not valid
// "hex" or "base64".
[[nodiscard]] std::optional<Bytes> encode(std::string_view text, std::string_view name);

// Standard base64 with "=" padding, and its strict inverse (canonical padding, no set bits
// after the last byte).
[[nodiscard]] std::string b64(std::span<const uint8_t> bytes);
[[nodiscard]] std::optional<Bytes> unb64(std::string_view text);

[[nodiscard]] std::string md5_hex(std::span<const uint8_t> bytes);
[[nodiscard]] std::string sha1_hex(std::span<const uint8_t> bytes);

// A digest fed piece by piece, so a large file is hashed without being held whole.
class Digest {
public:
    enum class Kind { Md5, Sha1 };
    explicit Digest(Kind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::span<const uint8_t> bytes);
    // Lower-case hexadecimal; the digest cannot be fed afterwards.
    [[nodiscard]] std::string hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zrv::wxfs::codec
