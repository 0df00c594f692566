#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace zrv::toolkit {

class Messenger;
class TextureRegistry;

// What a plugin gets at registration: the messenger to create its channels on, the texture
// registry for its frames and the window it serves.
class PluginRegistrar {
public:
    PluginRegistrar(QString plugin_name, Messenger&, TextureRegistry&, QWidget* view);
    ~PluginRegistrar();

    [[nodiscard]] const QString& plugin_name() const { return m_plugin_name; }
    [[nodiscard]] Messenger& messenger() const { return m_messenger; }
    [[nodiscard]] TextureRegistry& textures() const { return m_textures; }
    [[nodiscard]] QWidget* view() const { return m_view; }

    // Keeps a plugin object alive as long as the registrar. Plugins go, newest first, before
    // the messenger and the texture registry, so they can still end their work on both.
    void adopt(std::unique_ptr<QObject> plugin);

private:
    QString m_plugin_name;
    Messenger& m_messenger;
    TextureRegistry& m_textures;
    QWidget* m_view;
    std::vector<std::unique_ptr<QObject>> m_plugins;
};

using PluginRegisterFunction = void (*)(PluginRegistrar&);

// The plugins of one window: owns the messenger, the texture registry and one registrar per
// plugin name. The runner fills it at start-up, in its fixed order; the IDE program reaches
// the same messenger to talk to them. UI thread only.
class PluginRegistry {
public:
    explicit PluginRegistry(QWidget* view);
    ~PluginRegistry();

    // The registrar for a plugin name (made on first request).
    PluginRegistrar& registrar_for(const QString& plugin_name);
    // Registers a plugin: asks for its registrar and hands it over.
    void add(const QString& plugin_name, PluginRegisterFunction);

    [[nodiscard]] QStringList registered() const { return m_order; }
    [[nodiscard]] Messenger& messenger() const { return *m_messenger; }
    [[nodiscard]] TextureRegistry& textures() const { return *m_textures; }

private:
    QWidget* m_view;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<TextureRegistry> m_textures;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_order;
};

} // namespace zrv::toolkit
