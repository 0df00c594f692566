#pragma once

#include <QString>
#include <QStringList>

namespace zrv::ui {

// Encodes a text as one QR Code symbol: byte mode (UTF-8), error correction H, the smallest
// version that holds it and the mask with the lowest penalty. Rows top to bottom, "1" for a
// dark module, no quiet zone.
class QrMatrix {
public:
    // An empty list when the text is empty or too long for any version, or when libqrencode
    // cannot be opened.
    [[nodiscard]] static QStringList encode(const QString& text);
};

} // namespace zrv::ui
