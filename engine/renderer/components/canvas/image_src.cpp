#include "engine/renderer/components/canvas/image_src.h"

#include "engine/base/data_uri.h"

namespace zrv::components::image_src {

Result<std::vector<uint8_t>> data_uri(std::string_view uri)
{
    return zrv::data_uri::decode(uri);
}

} // namespace zrv::components::image_src
