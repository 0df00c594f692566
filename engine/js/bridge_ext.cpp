#include "engine/js/bridge_ext.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/random.h>
#include <vector>

#include "engine/js/bridge.h"
#include "engine/js/bridge_bin.h"
#include "engine/js/js_runtime.h"
#include "engine/json/json.h"

namespace zrv::js::bridge_ext {

namespace {

using Args = std::vector<std::string>;

constexpr uint64_t kMaxRandomBytes = 65536;

// Fills `bytes` from the kernel's random source; false when it fails.
bool fill_random(std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

Result<void> register_natives(JsRuntime& rt, std::shared_ptr<StorageTable> storage)
{
    ZRV_TRY(rt.register_function("__native_random", [](Args& args) {
        uint64_t count = args.empty() ? 0 : bridge_args::read_u64(args[0]).value_or(0);
        count = std::min(count, kMaxRandomBytes);
        if (count == 0) return std::string();
        std::vector<uint8_t> bytes(count);
        if (!fill_random(bytes)) return std::string();
        return bridge_bin::base64_encode(bytes);
    }));
    ZRV_TRY(rt.register_function("__native_storage_keys", [storage](Args&) {
        std::vector<std::string> keys;
        {
            std::lock_guard lock(storage->lock);
            keys.reserve(storage->table.size());
            for (const auto& [key, value] : storage->table)
                keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        JsonValue list = JsonValue::array();
        for (auto& k : keys)
            list.push_back(std::move(k));
        std::string text = json::write(list);
        return text.empty() ? std::string("[]") : text;
    }));
    ZRV_TRY(rt.register_function("__native_storage_size", [storage](Args&) {
        uint64_t total = 0;
        std::lock_guard lock(storage->lock);
        for (const auto& [key, value] : storage->table)
            total += key.size() + value.size();
        return std::to_string(total);
    }));
    return {};
}

} // namespace zrv::js::bridge_ext
