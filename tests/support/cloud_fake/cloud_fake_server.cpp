// Runs the fake cloud service on its own, for trying the IDE against it by hand:
//   cloud_fake_server [--seed] [port]   then start the IDE with the printed ZORV_CLOUD_*
// settings (`make run` does both when no service address is configured). Knows one account,
// demo@example.com with the password "password1", and its session cookie
// "ide_session=demo-session"; with --seed the account starts with one project per template.
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"

#include "app/core/project/templates.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zrv::cloud_test::CloudFake fake;
    bool seed = false;
    quint16 port = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--seed") {
            seed = true;
        } else {
            port = static_cast<quint16>(arg.toUInt());
        }
    }
    if (!fake.start(port)) {
        std::fprintf(stderr, "cannot listen on port %u\n", port);
        return 1;
    }
    fake.add_user(
        QStringLiteral("demo@example.com"), QStringLiteral("password1"), QStringLiteral("Demo"));
    // A session an older install may have kept, for starting the IDE already signed in.
    fake.add_session(QStringLiteral("demo-session"), QStringLiteral("demo@example.com"));
    if (seed) {
        const QString uid = fake.user_id(QStringLiteral("demo@example.com"));
        for (const auto* family : { &zrv::project::app_templates(),
                 &zrv::project::general_templates(), &zrv::project::game_templates() }) {
            for (const auto& entry : *family) {
                const QString name = entry.title();
                std::map<QString, zrv::cloud_test::FakeProjectStore::File> files;
                for (const auto& [path, text] : entry.files(name))
                    files[path] = { false, text.toUtf8() };
                fake.projects().add(uid, name, entry.id, files);
            }
        }
    }
    std::printf("ZORV_CLOUD_BASE=%s ZORV_CLOUD_CA=%s\n", qPrintable(fake.base().toString()),
        qPrintable(zrv::cloud_test::CloudFake::test_ca_path()));
    std::fflush(stdout);
    return app.exec();
}
