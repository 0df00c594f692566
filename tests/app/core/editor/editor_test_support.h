#pragma once

#include "app/core/ext/languages.h"

namespace zrv::editor {

// Installs the given extension manifests (all enabled plugins) as the process-wide
// language registry's source for the life of the object.
class ScopedExtensions {
public:
    explicit ScopedExtensions(std::initializer_list<const char*> manifests)
    {
        std::vector<ext::InstalledExtension> rows;
        for (const char* manifest : manifests)
            rows.push_back({ true, ext::Json::parse(manifest) });
        ext::Languages::instance().set_source([rows] { return rows; });
    }
    ~ScopedExtensions() { ext::Languages::instance().set_source({}); }
};

}
