// The SHA-256 of a package file. A file of its own so that the network module's download
// code takes it without the rest of the updater.
#include "app/core/app/updater.h"

#include "app/l10n/l10n.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace zrv::app {

PathResult file_sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return UpdateError { file.errorString() };
    // OpenSSL's digest uses the processor's SHA instructions: a 200 MB package is checked
    // several times faster than with Qt's portable one.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        return UpdateError { app::t("安装包校验不了") };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) return UpdateError { file.errorString() };
        if (n == 0) break;
        EVP_DigestUpdate(hash.get(), buffer.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace zrv::app
