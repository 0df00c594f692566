// Runs the fake cloud service on its own, for trying the IDE against it by hand:
//   cloud_fake_server [port]   then start the IDE with the printed ZORV_CLOUD_* settings.
// Knows one account, demo@example.com with the password "password1", and its session cookie
// "ide_session=demo-session".
#include "tests/support/cloud_fake/cloud_fake.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zrv::cloud_test::CloudFake fake;
    const quint16 port = argc > 1 ? static_cast<quint16>(QByteArray(argv[1]).toUInt()) : 0;
    if (!fake.start(port)) {
        std::fprintf(stderr, "cannot listen on port %u\n", port);
        return 1;
    }
    fake.add_user(
        QStringLiteral("demo@example.com"), QStringLiteral("password1"), QStringLiteral("Demo"));
    // A session an older install may have kept, for starting the IDE already signed in.
    fake.add_session(QStringLiteral("demo-session"), QStringLiteral("demo@example.com"));
    std::printf("ZORV_CLOUD_BASE=%s ZORV_CLOUD_CA=%s\n", qPrintable(fake.base().toString()),
        qPrintable(zrv::cloud_test::CloudFake::test_ca_path()));
    std::fflush(stdout);
    return app.exec();
}
