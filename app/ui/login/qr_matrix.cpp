#include "app/ui/login/qr_matrix.h"

#include "engine/base/lazy_library.h"

#include <qrencode.h>

#include <array>
#include <cstdlib>
#include <vector>

// Exported by libqrencode but left out of its public header: encodes with one given mask.
extern "C" QRcode* QRcode_encodeMask(QRinput* input, int mask);

namespace zrv::ui {

namespace {

// libqrencode is opened when the first code is drawn, which comes after the first frame: the
// launch does not map it.
#define TOBRIN_QRENCODE_FUNCTIONS(X)                                                               \
    X(QRinput_new2) X(QRinput_append) X(QRinput_free) X(QRcode_encodeMask) X(QRcode_free)

struct QrencodeLibrary {
    TOBRIN_QRENCODE_FUNCTIONS(ZRV_LIBRARY_FIELD)
};

QrencodeLibrary s_qrencode;

ZRV_LIBRARY_RESOLVER(resolve_qrencode, s_qrencode, TOBRIN_QRENCODE_FUNCTIONS)

// Null when the library cannot be opened (said once on standard error).
const QrencodeLibrary* qrencode()
{
    static LazyLibrary s_library { TOBRIN_QRENCODE_SONAME, resolve_qrencode };
    return s_library.load().is_ok() ? &s_qrencode : nullptr;
}

using Grid = std::vector<std::vector<bool>>;

Grid grid_of(const QRcode& code)
{
    Grid grid(static_cast<size_t>(code.width), std::vector<bool>(static_cast<size_t>(code.width)));
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x)
            grid[static_cast<size_t>(y)][static_cast<size_t>(x)]
                = code.data[y * code.width + x] & 1;
    }
    return grid;
}

// The penalty score of a masked symbol by the four rules of the QR Code standard: runs of five
// or more, 2×2 blocks, finder-like 1:1:3:1:1 patterns with four light modules on one side,
// and the dark share's distance from half in whole steps of 5 %.
int penalty(const Grid& g)
{
    const int n = static_cast<int>(g.size());
    auto at = [&](int y, int x, bool transpose) { return transpose ? g[x][y] : g[y][x]; };
    int score = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool t = pass == 1;
        for (int y = 0; y < n; ++y) {
            int run = 1;
            for (int x = 1; x <= n; ++x) {
                if (x < n && at(y, x, t) == at(y, x - 1, t)) {
                    ++run;
                    continue;
                }
                if (run >= 5) score += 3 + (run - 5);
                run = 1;
            }
            // 10111010000 and its mirror, read as 11-bit windows.
            int bits = 0;
            for (int x = 0; x < n; ++x) {
                bits = ((bits << 1) & 0x7FF) | (at(y, x, t) ? 1 : 0);
                if (x >= 10 && (bits == 0x5D0 || bits == 0x05D)) score += 40;
            }
        }
    }
    int dark = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            dark += g[y][x] ? 1 : 0;
            if (y + 1 < n && x + 1 < n && g[y][x] == g[y][x + 1] && g[y][x] == g[y + 1][x]
                && g[y][x] == g[y + 1][x + 1])
                score += 3;
        }
    }
    const int percent_times_total = dark * 100; // compare against 50 % without rounding
    const int total = n * n;
    const int deviation = std::abs(percent_times_total - 50 * total); // in 1/total percent
    score += (deviation / (5 * total)) * 10;
    return score;
}

} // namespace

QStringList QrMatrix::encode(const QString& text)
{
    if (text.isEmpty()) return {};
    const QrencodeLibrary* qr = qrencode();
    if (!qr) return {};
    const QByteArray bytes = text.toUtf8();
    // libqrencode places the data (byte mode, level H, smallest version); the mask is chosen
    // here by the standard's penalty rules, which its own evaluation follows only loosely.
    Grid best;
    int best_score = 0;
    for (int mask = 0; mask < 8; ++mask) {
        QRinput* input = qr->QRinput_new2(0, QR_ECLEVEL_H);
        if (!input) return {};
        QRcode* code = nullptr;
        if (qr->QRinput_append(input, QR_MODE_8, static_cast<int>(bytes.size()),
                reinterpret_cast<const unsigned char*>(bytes.constData()))
            == 0)
            code = qr->QRcode_encodeMask(input, mask);
        qr->QRinput_free(input);
        if (!code) return {};
        Grid grid = grid_of(*code);
        qr->QRcode_free(code);
        const int score = penalty(grid);
        if (best.empty() || score < best_score) {
            best = std::move(grid);
            best_score = score;
        }
    }
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(best.size()));
    for (const auto& line : best) {
        QString row(static_cast<qsizetype>(line.size()), u'0');
        for (size_t x = 0; x < line.size(); ++x) {
            if (line[x]) row[static_cast<qsizetype>(x)] = u'1';
        }
        rows.append(row);
    }
    return rows;
}

} // namespace zrv::ui
