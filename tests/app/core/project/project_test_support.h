/*
 * Gives the project tests a short way to write UTF-8 strings, a file writer, and a fixture with a
 * fake service and a signed-in client. Fixtures built on it must run its SetUp first, because the
 * client and the user id are empty until then.
 */
#pragma once

#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/project.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace zrv::project::test {

using cloud_test::CloudFake;
using cloud_test::FakeProjectStore;
using cloud_test::FakeResponse;
using cloud_test::signed_in_api;
using cloud_test::wait_until;

// The parentheses matter: u8("x") calls this function, while u8"x" would be the language's own
// literal prefix.
inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Writes a file under a folder, making its parents.
inline void write_file(const QString& root, const QString& path, const QByteArray& bytes)
{
    const QString full = root + u'/' + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
    file.write(bytes);
}

// A started fake service with one signed-in account and a client pointed at it.
class FakeServiceTest : public ::testing::Test {
public:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        ASSERT_TRUE(fake.start());
        fake.add_user(
            QStringLiteral("a@example.com"), QStringLiteral("password1"), QStringLiteral("A"));
        uid = fake.user_id(QStringLiteral("a@example.com"));
        api = signed_in_api(fake, QStringLiteral("a@example.com"));
        ASSERT_TRUE(api);
    }

    // Declared before the client so that it is destroyed after it: the client never outlives the
    // service it talks to.
    CloudFake fake;
    std::unique_ptr<cloud::Api> api;
    QString uid;
};

} // namespace zrv::project::test
