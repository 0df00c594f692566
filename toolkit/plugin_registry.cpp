/*
 * Creates one registrar per plugin name on first request and destroys them in a controlled order.
 * Registrars hold references to the registry's messenger and textures, so they must go first.
 */
#include "toolkit/plugin_registry.h"

#include "toolkit/messenger.h"
#include "toolkit/texture_registry.h"

#include <QObject>

namespace zrv::toolkit {

PluginRegistrar::PluginRegistrar(
    QString plugin_name, Messenger& messenger, TextureRegistry& textures, QWidget* view)
    : m_plugin_name(std::move(plugin_name))
    , m_messenger(messenger)
    , m_textures(textures)
    , m_view(view)
{
}

PluginRegistrar::~PluginRegistrar()
{
    // A vector does not promise its elements' destruction order, so they are popped from the back.
    while (!m_plugins.empty())
        m_plugins.pop_back();
}

void PluginRegistrar::adopt(std::unique_ptr<QObject> plugin)
{
    if (plugin) m_plugins.push_back(std::move(plugin));
}

PluginRegistry::PluginRegistry(QWidget* view)
    : m_view(view)
    , m_messenger(std::make_unique<Messenger>())
    , m_textures(std::make_unique<TextureRegistry>())
{
}

PluginRegistry::~PluginRegistry()
{
    // Plugins end in reverse registration order, while the messenger and textures exist.
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it)
        m_registrars.erase(*it);
    // Registrars requested without add() are not in m_order and go here.
    m_registrars.clear();
}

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
    // A name added twice is listed twice; the destructor's second erase then finds nothing.
    m_order.append(plugin_name);
}

} // namespace zrv::toolkit
