#pragma once

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace hometest {

// Golden renders use one font everywhere, whatever the machine's defaults.
inline void useGoldenFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

// Compares with the stored image: every channel within `tolerance`, allowing a few stray pixels
// at anti-aliased edges. VK_UPDATE_GOLDENS=1 rewrites the stored image instead; do that only on
// purpose, and look at the new image before committing it.
inline void expectGolden(const QImage& rendered, const QString& name, int tolerance = 6,
                         double strayShare = 0.002) {
    const QString path = QStringLiteral(VK_HOME_GOLDEN_DIR "/") + name + QStringLiteral(".png");
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIntValue("VK_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QStringLiteral(VK_HOME_GOLDEN_DIR));
        ASSERT_TRUE(actual.save(path)) << path.toStdString();
        return;
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "missing golden " << path.toStdString();
    ASSERT_EQ(expected.size(), actual.size()) << name.toStdString();
    qint64 stray = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                          std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            if (d > tolerance)
                ++stray;
        }
    }
    const qint64 allowed = qint64(double(actual.width()) * actual.height() * strayShare);
    if (stray > allowed)
        actual.save(QDir::tempPath() + QStringLiteral("/") + name + QStringLiteral("-actual.png"));
    EXPECT_LE(stray, allowed) << name.toStdString() << ": " << stray << " pixels differ; the render is in "
                              << QDir::tempPath().toStdString();
}

} // namespace hometest
