#include "toolkit/plugin_registry.h"

#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

namespace zrv::toolkit {

PluginRegistrar::PluginRegistrar(
    QString plugin_name, Messenger& messenger, TextureRegistry& textures, QWidget* view)
    : m_plugin_name(std::move(plugin_name))
    , m_messenger(messenger)
    , m_textures(textures)
    , m_view(view)
{
}

PluginRegistry::PluginRegistry(QWidget* view)
    : m_view(view)
    , m_messenger(std::make_unique<Messenger>())
    , m_textures(std::make_unique<TextureRegistry>())
{
}

PluginRegistry::~PluginRegistry() = default;

PluginRegistrar& PluginRegistry::registrar_for(const QString& plugin_name)
{
    auto& slot = m_registrars[plugin_name];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(plugin_name, *m_messenger, *m_textures, m_view);
    return *slot;
}

void PluginRegistry::add(const QString& plugin_name, PluginRegisterFunction register_plugin)
{
    register_plugin(registrar_for(plugin_name));
    m_order.append(plugin_name);
}

} // namespace zrv::toolkit
