/*
 * Adds two plugins to a registry and checks that their register functions run in the order of the
 * add() calls, that asking twice for a registrar gives the same object, and that a handler
 * installed during registration is found through the registry's own messenger.
 */
#include "toolkit/messenger.h"
#include "toolkit/plugin_registry.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

using namespace zrv::toolkit;

namespace {

QStringList g_seen;

void register_a(PluginRegistrar& r)
{
    g_seen << r.plugin_name();
}
void register_b(PluginRegistrar& r)
{
    g_seen << r.plugin_name();
    // The channel can be a temporary, because the handler is stored in the messenger and not in
    // the channel.
    MethodChannel(r.messenger(), QStringLiteral("dev.test/b"))
        .set_method_call_handler([](const MethodCall&, MethodResult res) { res.success(); });
}

TEST(PluginRegistry, RegistersInOrderOnOneSharedMessenger)
{
    zrv::testing::qt_app();
    g_seen.clear();
    PluginRegistry registry(nullptr);
    registry.add(QStringLiteral("b"), register_b);
    registry.add(QStringLiteral("a"), register_a);
    EXPECT_EQ(g_seen, (QStringList { "b", "a" }));
    EXPECT_EQ(registry.registered(), (QStringList { "b", "a" }));
    EXPECT_EQ(
        &registry.registrar_for(QStringLiteral("a")), &registry.registrar_for(QStringLiteral("a")));
    EXPECT_EQ(&registry.registrar_for(QStringLiteral("a")).messenger(), &registry.messenger());
    EXPECT_TRUE(registry.messenger().has_handler(ChannelSide::Host, QStringLiteral("dev.test/b")));
}

} // namespace
