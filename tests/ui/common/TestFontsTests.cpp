// The screens' test programs draw in fonts of their own choosing (common/fonts.conf): every
// golden picture and every text width the tests compare depends on that, whichever fonts the
// machine has installed besides.
#include "ui/common/PlainLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

namespace {

TEST(TestFonts, EveryFontTheScreensAskForIsOneOfTheTestsOwn) {
    const auto named = [](const char* family, QFont::Weight weight = QFont::Normal) {
        QFont font(QString::fromLatin1(family));
        font.setPixelSize(13);
        font.setWeight(weight);
        return font;
    };
    QFont fixedBold = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixedBold.setWeight(QFont::DemiBold);
    const struct {
        const char* name;
        QFont font;
        const char* family;
        bool bold;
    } rows[] = {
        {"the application's default font", QApplication::font(), "DejaVu Sans", false},
        {"the kit's font", kitFont(14), "DejaVu Sans", false},
        {"the kit's font, semibold", kitFont(14, QFont::DemiBold), "DejaVu Sans", true},
        {"the system's general font", QFontDatabase::systemFont(QFontDatabase::GeneralFont), "DejaVu Sans",
         false},
        {"the system's fixed font", QFontDatabase::systemFont(QFontDatabase::FixedFont), "DejaVu Sans Mono",
         false},
        {"the system's fixed font, semibold", fixedBold, "DejaVu Sans Mono", true},
        {"sans-serif", named("sans-serif"), "DejaVu Sans", false},
        {"monospace", named("monospace"), "DejaVu Sans Mono", false},
        {"a desktop's font", named("Noto Sans"), "DejaVu Sans", false},
        {"a desktop's fixed font", named("Noto Sans Mono"), "DejaVu Sans", false},
        {"a font no machine has", named("No Such Family", QFont::Bold), "DejaVu Sans", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QFontInfo info(row.font);
        EXPECT_EQ(info.family().toStdString(), row.family);
        EXPECT_EQ(info.bold(), row.bold) << info.styleName().toStdString();
    }
}

// The machine's other fonts are out of sight: every family the font database lists (the generic
// names Qt adds among them) draws in one of the two.
TEST(TestFonts, EveryListedFamilyDrawsInOneOfTheTestsOwn) {
    const QStringList own{QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")};
    const QStringList families = QFontDatabase::families();
    for (const QString& family : own)
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
    for (const QString& family : families)
        EXPECT_TRUE(own.contains(QFontInfo(QFont(family)).family()))
            << family.toStdString() << " draws in " << QFontInfo(QFont(family)).family().toStdString();
}

} // namespace
