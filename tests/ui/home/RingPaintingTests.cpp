#include "GoldenImage.h"

#include "app/TestAppServices.h"
#include "config/Theme.h"
#include "platform/MemoryUserDefaults.h"
#include "ui/common/Palette.h"
#include "ui/home/FaceText.h"
#include "ui/home/HomePainting.h"
#include "ui/home/RingFrame.h"
#include "ui/home/RingPainter.h"
#include "ui/home/VektamorConnectRing.h"

#include <QPainter>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const QDateTime kPaintNow(QDate(2026, 12, 16), QTime(10, 0, 7), QTimeZone::utc());

class RingPainting : public ::testing::Test {
protected:
    void SetUp() override { hometest::useGoldenFont(); }

    static StoreSnapshot idle() {
        StoreSnapshot s;
        s.connection.managerLoaded = true;
        s.session.signedIn = true;
        return s;
    }

    // The canvas alone, on a transparent image.
    static QImage canvas(const RingViewModel& model, double t, int side = 276) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintRingCanvas(p, QRectF(0, 0, side, side), model, t);
        return image;
    }

    static QColor pixelAt(const QImage& image, double degrees, double radiusShare) {
        const double r = radiusShare * image.width() / 2;
        const double a = degrees * M_PI / 180;
        return image.pixelColor(int(std::lround(image.width() / 2.0 + r * std::cos(a))),
                                int(std::lround(image.height() / 2.0 + r * std::sin(a))));
    }

    static QImage grabRing(const RingViewModel& model) {
        RingCanvas canvas(276);
        canvas.setNow([] { return kPaintNow; });
        canvas.setReduceMotion(true); // a still frame at the fixed clock
        canvas.setModel(model);
        QImage image(276, 276, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(11, 16, 29));
        canvas.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
};

} // namespace

// The comet runs clockwise from its start: faint just after the start, brightest about 130
// degrees on, and nothing behind the start. Qt's conical gradient runs the other way round, and
// its colours slide a step each turn the start has made unless the start is brought within one
// turn: at t = 28800 the main comet has turned 5600 times and starts at 0 degrees again.
TEST_F(RingPainting, CometBrightensClockwiseFromItsStart) {
    StoreSnapshot s = idle();
    s.connection.connected = true;
    RingViewModel m = ringModel(s, kPaintNow, false);
    for (const double t : {0.0, 28800.0}) { // main comet from 0 degrees, the counter comet from 180
        SCOPED_TRACE(t);
        const QImage image = canvas(m, t);
        const int head = pixelAt(image, 128, 0.8).alpha();
        const int tail = pixelAt(image, 20, 0.8).alpha();
        const int behind = pixelAt(image, 300, 0.8).alpha();
        EXPECT_GT(head, tail + 60) << head << " " << tail;
        EXPECT_GT(head, behind + 60) << head << " " << behind;
        // The comet's head colour is the light green one.
        const QColor headColor = pixelAt(image, 128, 0.8);
        EXPECT_GT(headColor.green(), 200);
    }
}

// Step arcs are signed too: with 0.35 the first arc (from -80, just right of the top) is green and
// the second (from 10) is blue for its first 28 degrees, the rest of it navy track.
TEST_F(RingPainting, StepArcsFillClockwise) {
    StoreSnapshot s = idle();
    s.connection.connecting = true;
    s.connection.connectStage = 1;
    const RingViewModel m = ringModel(s, kPaintNow, false);
    const QImage image = canvas(m, 0);
    const QColor green = pixelAt(image, -45, 0.9);
    EXPECT_GT(green.green(), green.red() + 60) << green.name().toStdString();
    const QColor blue = pixelAt(image, 22, 0.9);
    EXPECT_GT(blue.blue(), blue.red() + 60) << blue.name().toStdString();
    const QColor track = pixelAt(image, 65, 0.9);
    EXPECT_LT(track.blue(), 120) << track.name().toStdString();
    // Nothing filled anticlockwise of the top.
    const QColor before = pixelAt(image, -135, 0.9);
    EXPECT_LT(before.green(), 120) << before.name().toStdString();
}

TEST_F(RingPainting, GoldensOfEachToneAndFace) {
    struct Row {
        const char* name;
        std::function<void(StoreSnapshot&)> set;
    };
    VektamorNode node;
    node.id = QStringLiteral("n1");
    node.name = QStringLiteral("Tallinn 2");
    const std::vector<Row> rows{
        {"ring-idle",
         [&](StoreSnapshot& s) {
             s.connection.preferredNode = node;
             s.connection.routeLatencies.insert(QStringLiteral("n1"), 23);
         }},
        {"ring-idle-disabled", [](StoreSnapshot& s) { s.connection.managerLoaded = false; }},
        {"ring-connecting",
         [](StoreSnapshot& s) {
             s.connection.connecting = true;
             s.connection.connectStage = 2;
             s.connection.phaseText = QStringLiteral("Starting the tunnel");
             s.connection.connectStartedAt = kPaintNow.addSecs(-12);
         }},
        {"ring-connected",
         [](StoreSnapshot& s) {
             s.connection.connected = true;
             s.connection.status = TunnelStatus::active;
             s.connection.connectedSince = kPaintNow.addSecs(-3725);
             for (int i = 0; i < 20; ++i)
                 s.monitor.samples.push_back(
                     {kPaintNow, i == 15 ? std::nullopt : std::optional<double>(31.4)});
         }},
        {"ring-trouble",
         [](StoreSnapshot& s) {
             s.connection.connected = true;
             s.connection.linkSilent = true;
             s.connection.connectedSince = kPaintNow.addSecs(-65);
             for (int i = 0; i < 5; ++i)
                 s.monitor.samples.push_back({kPaintNow, std::nullopt});
         }},
        {"ring-stopping", [](StoreSnapshot& s) { s.connection.stopping = true; }},
        {"ring-blocked", [](StoreSnapshot& s) { s.session.accountBlocked = true; }},
    };
    for (const Row& row : rows) {
        StoreSnapshot s = idle();
        row.set(s);
        const RingViewModel m = ringModel(s, kPaintNow, true);
        hometest::expectGolden(grabRing(m), QString::fromUtf8(row.name));
    }
}

namespace {

// The ring over the window's background, painted at a pixel ratio; the largest channel difference
// and the count of pixels off by more than the goldens allow.
struct FrameDifference {
    int largest = 0;
    qint64 off = 0;
};
FrameDifference compareFrames(const QImage& a, const QImage& b) {
    FrameDifference out;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max(
                {std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                 std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            out.largest = std::max(out.largest, d);
            if (d > 6)
                ++out.off;
        }
    }
    return out;
}

QImage background(int ratio) {
    QImage image(276 * ratio, 276 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(6, 10, 18));
    return image;
}

} // namespace

// The window paints the ring from images it keeps, with the comets' pixels worked out from their
// circles; every frame must have the pixels the direct painting gives, at either pixel ratio, in
// every tone, at any time, with the focus ring and after the ring has moved on.
TEST_F(RingPainting, TheWindowsFramesHaveThePixelsOfTheDirectPainting) {
    struct Row {
        const char* name;
        std::function<void(StoreSnapshot&)> set;
    };
    const std::vector<Row> rows{
        {"idle", [](StoreSnapshot&) {}},
        {"connecting",
         [](StoreSnapshot& s) {
             s.connection.connecting = true;
             s.connection.connectStage = 1;
             s.connection.connectStartedAt = kPaintNow.addSecs(-4);
         }},
        {"connected",
         [](StoreSnapshot& s) {
             s.connection.connected = true;
             s.connection.status = TunnelStatus::active;
             s.connection.connectedSince = kPaintNow.addSecs(-61);
             for (int i = 0; i < 30; ++i)
                 s.monitor.samples.push_back({kPaintNow, i == 7 ? std::nullopt : std::optional<double>(20)});
         }},
        {"trouble",
         [](StoreSnapshot& s) {
             s.connection.connected = true;
             s.connection.linkSilent = true;
         }},
        {"stopping", [](StoreSnapshot& s) { s.connection.stopping = true; }},
        {"blocked", [](StoreSnapshot& s) { s.session.accountBlocked = true; }},
    };
    for (const Row& row : rows) {
        StoreSnapshot s = idle();
        row.set(s);
        const RingViewModel m = ringModel(s, kPaintNow, false);
        for (int ratio : {1, 2}) {
            RingFrame frame;
            for (double t : {0.0, 3.37, 1234.567, 35999.9}) {
                for (bool focus : {false, true}) {
                    QImage direct = background(ratio);
                    {
                        QPainter p(&direct);
                        paintRing(p, QRectF(0, 0, 276, 276), m, kPaintNow, t);
                        if (focus) {
                            p.setRenderHint(QPainter::Antialiasing);
                            p.setPen(QPen(withOpacity(Theme::blue(), 0.5), 1.5));
                            p.drawEllipse(QPointF(138, 138), 137, 137);
                        }
                    }
                    QImage cached = background(ratio);
                    {
                        QPainter p(&cached);
                        frame.paint(p, QRectF(0, 0, 276, 276), m, kPaintNow, t, t, focus);
                    }
                    const FrameDifference d = compareFrames(direct, cached);
                    const qint64 allowed = qint64(276 * 276 * ratio * ratio * 0.002);
                    EXPECT_LE(d.off, allowed) << row.name << " ratio " << ratio << " t " << t << " focus "
                                              << focus << ": largest difference " << d.largest;
                    if (d.off > allowed) {
                        direct.save(QStringLiteral("/tmp/ring-direct-%1-%2.png")
                                        .arg(QLatin1String(row.name))
                                        .arg(ratio));
                        cached.save(QStringLiteral("/tmp/ring-cached-%1-%2.png")
                                        .arg(QLatin1String(row.name))
                                        .arg(ratio));
                    }
                }
            }
        }
    }
}

// A ring about to be shown has its still layers made on another thread. The first frame must be
// the one an unprepared frame paints, whether the preparation still fits or the model, the pixel
// ratio or the time moved on before that frame.
TEST_F(RingPainting, APreparedFirstFrameIsTheUnpreparedOne) {
    StoreSnapshot connected = idle();
    connected.connection.connected = true;
    connected.connection.status = TunnelStatus::active;
    connected.connection.connectedSince = kPaintNow.addSecs(-61);
    const RingViewModel idleModel = ringModel(idle(), kPaintNow, false);
    const RingViewModel connectedModel = ringModel(connected, kPaintNow, false);
    struct Row {
        const char* name;
        const RingViewModel& prepared;
        int preparedRatio;
        double preparedT;
        const RingViewModel& painted;
        int paintedRatio;
        double paintedT;
    };
    const std::vector<Row> rows{
        {"still fits", idleModel, 1, 3.37, idleModel, 1, 3.37},
        {"still fits at ratio 2", connectedModel, 2, 3.37, connectedModel, 2, 3.37},
        {"time moved on", idleModel, 1, 3.37, idleModel, 1, 1234.567},
        {"model changed", idleModel, 1, 3.37, connectedModel, 1, 3.37},
        {"ratio changed", connectedModel, 1, 3.37, connectedModel, 2, 3.37},
    };
    for (const Row& row : rows) {
        RingFrame prepared;
        prepared.prepare(row.prepared, row.preparedT, RingFrame::slowTime(row.preparedT), 276,
                         row.preparedRatio);
        RingFrame plain;
        const double slowT = RingFrame::slowTime(row.paintedT);
        QImage fromPrepared = background(row.paintedRatio);
        QImage fromPlain = background(row.paintedRatio);
        {
            QPainter p(&fromPrepared);
            prepared.paint(p, QRectF(0, 0, 276, 276), row.painted, kPaintNow, row.paintedT, slowT, false);
        }
        {
            QPainter p(&fromPlain);
            plain.paint(p, QRectF(0, 0, 276, 276), row.painted, kPaintNow, row.paintedT, slowT, false);
        }
        EXPECT_EQ(fromPrepared, fromPlain) << row.name;
    }
}

// A ring let go before its preparation came back waits for it and keeps nothing of it.
TEST_F(RingPainting, ClearingDuringAPreparationLeavesAnEmptyFrame) {
    const RingViewModel model = ringModel(idle(), kPaintNow, false);
    RingFrame prepared;
    prepared.prepare(model, 3.37, RingFrame::slowTime(3.37), 276, 1);
    prepared.clear();
    RingFrame plain;
    QImage a = background(1);
    QImage b = background(1);
    {
        QPainter p(&a);
        prepared.paint(p, QRectF(0, 0, 276, 276), model, kPaintNow, 1234.567, RingFrame::slowTime(1234.567),
                       false);
    }
    {
        QPainter p(&b);
        plain.paint(p, QRectF(0, 0, 276, 276), model, kPaintNow, 1234.567, RingFrame::slowTime(1234.567),
                    false);
    }
    EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------------------------
// Face texts wrap before they shrink, and are never cut short.

namespace {

struct FaceTextRow {
    const char* name;
    const char* text;
    int lines;
    bool shrunk;
};

TEST_F(RingPainting, FaceTextWrapsFirstAndShrinksOnlyWhatStillDoesNotFit) {
    const QFont face = homeFont(22, QFont::Bold);
    // The idle face's room: the disc's padded width, and its height less the switch disc.
    const qreal core = 0.72 * 276;
    const qreal width = 0.82 * core;
    const qreal height = core - 0.3 * core - 6;
    const std::vector<FaceTextRow> rows{
        {"one line", "Connect", 1, false},
        {"Estonian title wraps", "Ühendus ei õnnestu", 2, false},
        {"a word wider than the face", "Ühendusevõimalused", 1, true},
        {"more lines than the face holds",
         "Ühendus ei õnnestu ühendus ei õnnestu ühendus ei õnnestu ühendus ei õnnestu", 0, true},
    };
    for (const FaceTextRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = QString::fromUtf8(row.text);
        const FaceTextLayout layout = layoutFaceText(text, face, width, height);
        EXPECT_EQ(layout.font.pixelSize() < face.pixelSize(), row.shrunk) << layout.font.pixelSize();
        if (row.lines > 0) {
            EXPECT_EQ(layout.lines, row.lines);
        }
        EXPECT_LE(layout.height, height);
        // Every word whole on its line.
        const QFontMetricsF metrics(layout.font);
        for (const QString& word : text.split(QLatin1Char(' ')))
            EXPECT_LE(metrics.horizontalAdvance(word), width) << word.toStdString();
        if (row.shrunk) {
            // One pixel larger would not fit.
            QFont larger = layout.font;
            larger.setPixelSize(layout.font.pixelSize() + 1);
            const QFontMetricsF largerMetrics(larger);
            bool wordTooWide = false;
            for (const QString& word : text.split(QLatin1Char(' ')))
                wordTooWide = wordTooWide || largerMetrics.horizontalAdvance(word) > width;
            const qreal largerHeight =
                largerMetrics
                    .boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text)
                    .height();
            EXPECT_TRUE(wordTooWide || largerHeight > height);
        }
    }
}

// The faces' hint pill stays on one line: in less room its label is made smaller, a pixel at a time
// down to 80 % of its 11 pixels, and only at that size is it cut with an ellipsis.
TEST_F(RingPainting, TheHintPillShrinksToEightyPercentBeforeItIsCut) {
    const QString english = QStringLiteral("Click to disconnect");
    // The room the label and the pill's padding and symbol take at a size.
    const auto needs = [](const QString& text, int pixels) {
        return 9 + 9 + 5 + 9 + textWidth(text, homeFont(pixels, QFont::DemiBold));
    };
    const qreal face = ringFaceArea(QRectF(0, 0, 276, 276)).width();
    struct Row {
        const char* name;
        QString text;
        qreal width;
        int pixels;
        bool elided;
    };
    const std::vector<Row> rows{
        {"room to spare", english, needs(english, 11) + 40, 11, false},
        {"exactly its room", english, needs(english, 11), 11, false},
        {"a pixel less", english, needs(english, 11) - 1, 10, false},
        {"room for 10 pixels", english, needs(english, 10), 10, false},
        {"room for 9 pixels", english, needs(english, 9), 9, false},
        {"less than 9 pixels need", english, needs(english, 9) - 1, 9, true},
        {"hardly any room", english, 40, 9, true},
        {"English on the ring's face", english, face, 11, false},
        {"cancel on the ring's face", QStringLiteral("Click to cancel"), face, 11, false},
        // In the golden font the Estonian label does not fit even at 80 %.
        {"Estonian on the ring's face", QStringLiteral("Klõpsa ühenduse katkestamiseks"), face, 9, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TapPillLayout pill = tapPillLayout(row.text, row.width);
        EXPECT_EQ(pill.font.pixelSize(), row.pixels);
        EXPECT_EQ(pill.elided, row.elided);
        EXPECT_EQ(pill.shown == row.text, !row.elided) << pill.shown.toStdString();
        EXPECT_LE(pill.size.width(), row.width);
        EXPECT_NEAR(pill.size.height(), tapPillLayout(row.text, 1000).size.height(), 0.01)
            << "a smaller label keeps the pill's height";
    }
}

// The longest Estonian faces, whole: the blocked title ("Can't connect"), the stopping face and the
// connected face's pill.
TEST_F(RingPainting, GoldensOfTheLongestEstonianFaces) {
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("et"));
    const TestAppServices services(defaults);
    struct Row {
        const char* name;
        std::function<void(StoreSnapshot&)> set;
    };
    const std::vector<Row> rows{
        {"ring-blocked-et", [](StoreSnapshot& s) { s.session.accountBlocked = true; }},
        {"ring-stopping-et", [](StoreSnapshot& s) { s.connection.stopping = true; }},
        {"ring-connected-et",
         [](StoreSnapshot& s) {
             s.connection.connected = true;
             s.connection.status = TunnelStatus::active;
             s.connection.connectedSince = kPaintNow.addSecs(-3725);
             s.monitor.samples.push_back({kPaintNow, 31.4});
         }},
    };
    for (const Row& row : rows) {
        StoreSnapshot s = idle();
        row.set(s);
        const RingViewModel m = ringModel(s, kPaintNow, true);
        hometest::expectGolden(grabRing(m), QString::fromUtf8(row.name));
    }
}

} // namespace
