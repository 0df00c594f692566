#include "tests/app/core/net/net_test_support.h"

#include "app/core/net/credential_store.h"

#include <QThread>

namespace zrv::cloud {
namespace {

// The system store works on a thread of its own (finding the keychain's backend probes for
// libraries and the session bus): its answers still come on the asking thread, through the
// event loop, and never after the store is gone. Whether a keychain is reachable here does
// not matter: every read answers, found, missing or unavailable.
TEST(SystemCredentialStore, AnswersOnTheAskingThreadThroughItsLoop)
{
    cloud_test::ensure_core_app();
    auto store = make_system_credential_store();
    std::optional<CredentialRead> found;
    QThread* answered_on = nullptr;
    store->read(QStringLiteral("tobrin-test-absent"), [&](CredentialRead r) {
        found = std::move(r);
        answered_on = QThread::currentThread();
    });
    EXPECT_FALSE(found.has_value());
    ASSERT_TRUE(cloud_test::wait_until([&] { return found.has_value(); }, 10'000));
    EXPECT_EQ(answered_on, QThread::currentThread());
}

TEST(SystemCredentialStore, DestroyedWithAReadInFlightNeverAnswers)
{
    cloud_test::ensure_core_app();
    bool called = false;
    {
        auto store = make_system_credential_store();
        store->read(QStringLiteral("tobrin-test-absent"), [&](CredentialRead) { called = true; });
        // Long enough for the keychain to have answered on its thread, often.
        QThread::msleep(50);
    }
    cloud_test::wait_until([] { return false; }, 200);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zrv::cloud
