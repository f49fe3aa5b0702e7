#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

// What the screens' golden pictures share, whichever screen they show.
namespace goldens {

// The font every golden picture is drawn in: DejaVu Sans from a Debian package the set-up script
// installs, at a pixel size and without hinting, so every machine draws the same glyphs. Fixed-width
// text is drawn in DejaVu Sans Mono, the only fixed font the test programs see (common/fonts.conf).
inline QFont font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// How many pixels of two images of one size and 32-bit format differ by more than `tolerance` in
// a colour channel, or in alpha as well when `withAlpha`.
inline qint64 offPixels(const QImage& actual, const QImage& expected, int tolerance, bool withAlpha) {
    qint64 off = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            int d = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                              std::abs(qBlue(a[x]) - qBlue(e[x]))});
            if (withAlpha)
                d = std::max(d, std::abs(qAlpha(a[x]) - qAlpha(e[x])));
            if (d > tolerance)
                ++off;
        }
    }
    return off;
}

} // namespace goldens
