#include "engine/base/file.h"

#include <sys/stat.h>

namespace zrv {

bool file_exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace zrv
