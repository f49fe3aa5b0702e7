// Every screen of the main window and its sheets, in English and Estonian, at the window's default
// size: no text needs more room than it is given, and no text is left in the other language after
// the language changes while the screen is open.
//
// The rows are the screens, the columns the languages: started in English, started in Estonian,
// and each after a live switch from the other one. A text "needs more room" when
// - a label's text is wider or taller than the label (a wrapped label: its height for the width it
//   got), or one of its words is wider than the label;
// - a painted text (buttons, pills, the ring's faces through their view model and the square they
//   get) reaches past its widget or its clip, or is shortened with "…" where the screen does not
//   mean to shorten it (the exceptions below);
// - the settings sheet's selected tab lies partly outside the strip that scrolls it sideways.
// A text is "left in the other language" when it is a text of the language table in the language
// not chosen, and not a text of the chosen one.
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "app/TestAppServices.h"
#include "config/Translate.h"
#include "config/TranslationTable.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/StringsTable.h"
#include "ui/DemoAccount.h"
#include "ui/account/VektamorSettingsSheet.h"
#include "ui/common/SheetRouter.h"
#include "ui/home/RingPainter.h"
#include "ui/home/VektamorConnectRing.h"
#include "ui/shell/VektamorRootView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>
#include <QTextItem>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

// ---- The screens ------------------------------------------------------------------------------

enum class Start { en, et, enThenEt, etThenEn };

struct Column {
    Start start;
    const char* name;
};
constexpr Column kColumns[] = {
    {Start::en, "English"},
    {Start::et, "Estonian"},
    {Start::enThenEt, "EstonianAfterEnglish"},
    {Start::etThenEn, "EnglishAfterEstonian"},
};

enum class State { signedOut, home, connecting, connected };

struct Screen {
    const char* name;
    State state;
    std::optional<VektamorSheet> sheet;
    std::optional<VektamorSettingsTab> tab;
};

// Every screen the main window shows, and every sheet it presents. The speed-test card is part of
// the Advanced tab, which shows it idle.
const Screen kScreens[] = {
    {"SignIn", State::signedOut, std::nullopt, std::nullopt},
    {"Dashboard", State::home, std::nullopt, std::nullopt},
    {"DashboardConnecting", State::connecting, std::nullopt, std::nullopt},
    {"DashboardConnected", State::connected, std::nullopt, std::nullopt},
    {"SettingsBypass", State::home, VektamorSheet::settings, VektamorSettingsTab::bypass},
    {"SettingsAccount", State::home, VektamorSheet::settings, VektamorSettingsTab::account},
    {"SettingsInbox", State::home, VektamorSheet::inbox, VektamorSettingsTab::inbox},
    {"SettingsAdvanced", State::home, VektamorSheet::settings, VektamorSettingsTab::advanced},
    {"SettingsAbout", State::home, VektamorSheet::settings, VektamorSettingsTab::about},
    {"Diagnostics", State::home, VektamorSheet::diagnostics, std::nullopt},
    {"LayoutSheet", State::home, VektamorSheet::layout, std::nullopt},
    {"LayoutSheetConnected", State::connected, VektamorSheet::layout, std::nullopt},
    {"ServersSheet", State::home, VektamorSheet::servers, std::nullopt},
};

// The main window's size when it first opens; the sheets open at the router's ideal size.
constexpr QSize kWindowSize{460, 820};

// Names the panel sends and the fixture shows: shown as they are in every language.
const QStringList kPanelNames{
    QStringLiteral("alice"),
    QStringLiteral("Tallinn"),
    QStringLiteral("Riga"),
    QStringLiteral("Helsinki"),
    QStringLiteral("Estonia"),
    QStringLiteral("Latvia"),
    QStringLiteral("mari-laptop"),
    QStringLiteral("office-pc"),
    QStringLiteral("Family 100 GB"),
    QStringLiteral("Demo Family"),
    QStringLiteral("Network work tonight"),
    QStringLiteral("Some servers restart between 01:00 and 02:00."),
    QStringLiteral("example.com"),
};

// ---- Painted texts ----------------------------------------------------------------------------

// A text as a widget painted it: where, in the widget's coordinates, and within which clip.
struct PaintedText {
    QString text;
    QFont font;
    QRectF box;
    std::optional<QRectF> clip;
};

// A paint device that keeps the texts painted on it and draws nothing.
class TextRecorder final : public QPaintDevice {
public:
    TextRecorder() : m_engine(texts) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<PaintedText> texts;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return 4000;
        case PdmHeight:
            return 8000;
        case PdmWidthMM:
            return 4000 * 254 / 960;
        case PdmHeightMM:
            return 8000 * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(std::vector<PaintedText>& out)
            : QPaintEngine(QPaintEngine::AllFeatures), m_out(out) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        using QPaintEngine::drawPolygon;
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            const QPainter* p = painter();
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            PaintedText text{item.text(), item.font(), p->worldTransform().mapRect(box), std::nullopt};
            if (p->hasClipping())
                text.clip = p->worldTransform().mapRect(p->clipBoundingRect());
            m_out.push_back(std::move(text));
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        std::vector<PaintedText>& m_out;
    };
    mutable Engine m_engine;
};

// What one widget paints itself, its children left out. The ring's square keeps its still layers
// in pictures: its face is painted here from the view model it shows, into the square it has.
std::vector<PaintedText> paintedTexts(QWidget* widget) {
    TextRecorder recorder;
    if (auto* canvas = qobject_cast<RingCanvas*>(widget)) {
        QPainter p(&recorder);
        paintRingFace(p, QRectF(canvas->rect()), canvas->model(), canvas->now(), 0);
    } else {
        widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    return std::move(recorder.texts);
}

// ---- The language table -----------------------------------------------------------------------

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A table text, or a format of one with its placeholders standing for any text.
struct TableText {
    QString text;
    std::optional<QRegularExpression> format;
    bool matches(const QString& shown) const {
        if (format)
            return format->match(shown).hasMatch();
        return shown.compare(text, Qt::CaseInsensitive) == 0;
    }
};

TableText tableText(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%(@|d|lld|ld|\\d)"));
    if (!placeholder.match(text).hasMatch())
        return {text, std::nullopt};
    QString literal = text;
    literal.remove(placeholder);
    // A format with hardly any words of its own ("%@ · %@") would match any text.
    if (literal.count(QRegularExpression(QStringLiteral("\\p{L}"))) < 4)
        return {text, QRegularExpression(QStringLiteral("(?!)"))};
    QStringList parts = text.split(placeholder);
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    return {text,
            QRegularExpression(QStringLiteral("^") + parts.join(QStringLiteral(".+")) + QStringLiteral("$"),
                               QRegularExpression::CaseInsensitiveOption)};
}

struct Row {
    TableText english;
    TableText estonian;
};

const std::vector<Row>& languageRows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        for (const TranslationPair& pair : translationTable()) {
            const QString en = fromUtf8(pair.english);
            const QString et = fromUtf8(pair.estonian);
            if (en != et)
                out.push_back({tableText(en), tableText(et)});
        }
        return out;
    }();
    return rows;
}

// Texts every language shows as they are: the alert title, the language names, the tray menu's
// items, the strings tables' texts, and the panel's names.
bool shownAsItIs(const QString& text) {
    static const QStringList kept = [] {
        QStringList out{QStringLiteral("Error"),          QStringLiteral("English"),
                        QStringLiteral("Eesti"),          QStringLiteral("Open Vektamor"),
                        QStringLiteral("About Vektamor"), QStringLiteral("Quit Vektamor"),
                        QStringLiteral("Vektamor")};
        for (const auto table : {platform::generalStringsTable(), platform::tunnelStringsTable(),
                                 platform::managerStringsTable()}) {
            for (const platform::LocalizedEntry& entry : table)
                out.append(fromUtf8(entry.text));
        }
        out.append(kPanelNames);
        return out;
    }();
    return kept.contains(text);
}

// The table's text in the language not chosen, when `shown` is one and no text of the chosen one.
std::optional<QString> otherLanguage(const QString& shown, bool estonianChosen) {
    const QString text = shown.trimmed();
    if (text.isEmpty() || shownAsItIs(text))
        return std::nullopt;
    const auto& rows = languageRows();
    for (const Row& row : rows) {
        if ((estonianChosen ? row.estonian : row.english).matches(text))
            return std::nullopt;
    }
    for (const Row& row : rows) {
        if ((estonianChosen ? row.english : row.estonian).matches(text))
            return (estonianChosen ? row.estonian : row.english).text;
    }
    return std::nullopt;
}

// A painted text with "…" that is no part of any table text was shortened to fit.
bool shortened(const QString& text) {
    if (!text.contains(QChar(0x2026)))
        return false;
    if (text.trimmed() == QString(QChar(0x2026)))
        return false;
    for (const TranslationPair& pair : translationTable()) {
        if (fromUtf8(pair.english).contains(text) || fromUtf8(pair.estonian).contains(text))
            return false;
    }
    return true;
}

// ---- Where a screen means to shorten a text ---------------------------------------------------

// The ring's hint pills ("Click to disconnect", "Click to cancel") are one line that shrinks to
// 80 % of its 11 px before it is cut.
bool tapPillShrankFirst(const PaintedText& text) {
    return text.font.pixelSize() > 0 && text.font.pixelSize() <= 9;
}

struct ShortenedOnPurpose {
    const char* widgetClass;
    const char* what;
    std::function<bool(QWidget*, const PaintedText&)> allowed;
};

const ShortenedOnPurpose kShortenedOnPurpose[] = {
    // The hint pills of the connected and connecting faces: cut only once shrunk to 80 %.
    {"RingCanvas", "hint pill, after shrinking to 80 %",
     [](QWidget*, const PaintedText& text) { return tapPillShrankFirst(text); }},
    // The "Ready on" pill under the ring is one line, cut only where the pill does not fit.
    {"RingHintLine", "\"Ready on\" pill, where it does not fit",
     [](QWidget* widget, const PaintedText&) { return widget->sizeHint().width() > widget->width(); }},
    // A server's name in the route bar and the servers sheet is cut in the middle to one line.
    {"RouteChipView", "server name", [](QWidget*, const PaintedText&) { return true; }},
    {"ServerListView", "server name", [](QWidget*, const PaintedText&) { return true; }},
};

const ShortenedOnPurpose* shortenedOnPurpose(QWidget* widget) {
    for (const ShortenedOnPurpose& entry : kShortenedOnPurpose) {
        if (widget->inherits(entry.widgetClass))
            return &entry;
    }
    return nullptr;
}

// ---- The checks -------------------------------------------------------------------------------

QString where(const QWidget* widget) {
    QStringList path;
    for (const QWidget* w = widget; w && path.size() < 4; w = w->parentWidget()) {
        const QString name = w->objectName();
        path.prepend(name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name);
    }
    return path.join(QLatin1Char('/'));
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

class Findings {
public:
    void add(const QWidget* widget, const QString& text, const QString& detail) {
        const QString line =
            where(widget) + QStringLiteral(": ") + quoted(text) + QStringLiteral(" — ") + detail;
        if (!m_lines.contains(line))
            m_lines.append(line);
    }
    bool empty() const { return m_lines.isEmpty(); }
    QString report() const { return QStringLiteral("\n  ") + m_lines.join(QStringLiteral("\n  ")); }

private:
    QStringList m_lines;
};

QString px(qreal value) {
    return QString::number(value, 'f', 0) + QStringLiteral(" px");
}

// A pixel of a line's leading may fall outside a tight label without cutting a glyph.
constexpr int kLeadingSlack = 1;

void checkLabelRoom(QLabel* label, Findings& found) {
    const QString text = label->text();
    if (text.trimmed().isEmpty() || !label->pixmap().isNull())
        return;
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetricsF metrics(label->font());
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + kLeadingSlack)
            found.add(label, text,
                      QStringLiteral("wraps to %1 high at its width %2, given %3")
                          .arg(px(needed), px(label->width()), px(label->height())));
        for (const QString& word :
             text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const qreal width = metrics.horizontalAdvance(word);
            if (width > room.width() + 0.5)
                found.add(label, text,
                          QStringLiteral("the word %1 needs %2 wide, given %3")
                              .arg(quoted(word), px(width), px(room.width())));
        }
        return;
    }
    qreal width = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const qreal height = metrics.lineSpacing() * qreal(lines.size() - 1) + metrics.height();
    if (width > room.width() + 0.5 || height > room.height() + kLeadingSlack + 0.5)
        found.add(label, text,
                  QStringLiteral("needs %1×%2, given %3×%4")
                      .arg(std::ceil(width))
                      .arg(std::ceil(height))
                      .arg(room.width())
                      .arg(room.height()));
}

void checkPaintedRoom(QWidget* widget, const std::vector<PaintedText>& texts, Findings& found) {
    const QRectF bounds = QRectF(widget->rect()).adjusted(-1, -1, 1, 1);
    for (const PaintedText& text : texts) {
        if (text.text.trimmed().isEmpty())
            continue;
        if (shortened(text.text)) {
            const ShortenedOnPurpose* purpose = shortenedOnPurpose(widget);
            if (purpose && purpose->allowed(widget, text))
                continue;
            found.add(widget, text.text,
                      QStringLiteral("shortened with \"…\" in %1 px %2 (shown %3 wide in a widget %4 wide)")
                          .arg(text.font.pixelSize())
                          .arg(text.font.family(), px(text.box.width()), px(widget->width())));
            continue;
        }
        // Horizontally a text may not leave its widget; vertically the line's descent may hang a
        // pixel or two below a tight box.
        const QRectF box = text.box.adjusted(0, 2, 0, -2);
        if (!bounds.contains(box))
            found.add(widget, text.text,
                      QStringLiteral("painted %1 wide at x %2, y %3 in a widget %4×%5")
                          .arg(px(text.box.width()))
                          .arg(text.box.x(), 0, 'f', 0)
                          .arg(text.box.y(), 0, 'f', 0)
                          .arg(widget->width())
                          .arg(widget->height()));
        else if (text.clip && !text.clip->adjusted(-1, -1, 1, 1).contains(box))
            found.add(widget, text.text,
                      QStringLiteral("painted %1 wide, %2 high, clipped to %3×%4")
                          .arg(px(text.box.width()), px(text.box.height()))
                          .arg(text.clip->width(), 0, 'f', 0)
                          .arg(text.clip->height(), 0, 'f', 0));
    }
}

QString withoutMnemonics(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The texts a widget shows in words: a label's, a button's, a field's placeholder, a combo box's
// current item, a window's title.
QStringList shownTexts(QWidget* widget) {
    QStringList texts;
    if (auto* label = qobject_cast<QLabel*>(widget))
        texts.append(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        texts.append(withoutMnemonics(button->text()));
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->text().isEmpty())
        texts.append(edit->placeholderText());
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        texts.append(combo->currentText());
    if (widget->isWindow())
        texts.append(widget->windowTitle());
    return texts;
}

bool paintsText(QWidget* widget) {
    // Editors scroll their text; scroll bars show none.
    return !qobject_cast<QLineEdit*>(widget) && !qobject_cast<QTextEdit*>(widget) &&
           !qobject_cast<QPlainTextEdit*>(widget) && !qobject_cast<QScrollBar*>(widget);
}

// Both checks over the window and every widget in it that can be seen.
void checkWindow(QWidget* window, bool estonianChosen, Findings& room, Findings& language) {
    QList<QWidget*> widgets{window};
    widgets.append(window->findChildren<QWidget*>());
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->window() != window)
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            checkLabelRoom(label, room);
        // A label is also held to what it paints: a layout may give it the room it asks for
        // while the painted lines still run past it.
        std::vector<PaintedText> painted;
        if (paintsText(widget)) {
            painted = paintedTexts(widget);
            checkPaintedRoom(widget, painted, room);
        }
        QStringList texts = shownTexts(widget);
        for (const PaintedText& text : painted)
            texts.append(text.text);
        for (const QString& text : texts) {
            if (const std::optional<QString> should = otherLanguage(text, estonianChosen))
                language.add(widget, text,
                             QStringLiteral("still in the other language; should read ") + quoted(*should));
        }
    }
}

// The settings tab strip scrolls sideways: the selected tab shows whole in it.
void checkSelectedTabInView(QWidget* window, Findings& found) {
    auto* settings = window->findChild<VektamorSettingsView*>();
    VektamorSettingsTabButton* tab = settings ? settings->tabButton(settings->tab()) : nullptr;
    QWidget* viewport = tab ? tab->parentWidget() : nullptr;
    while (viewport && !qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()))
        viewport = viewport->parentWidget();
    if (!viewport) {
        found.add(window, QString(), QStringLiteral("no selected tab in a tab strip"));
        return;
    }
    const QRect shown(tab->mapTo(viewport, QPoint()), tab->size());
    if (!viewport->rect().contains(shown))
        found.add(tab, tab->model().title,
                  QStringLiteral("the selected tab lies at x %1 to %2 in a strip showing 0 to %3")
                      .arg(shown.left())
                      .arg(shown.right() + 1)
                      .arg(viewport->width()));
}

// ---- The fixture ------------------------------------------------------------------------------

VektamorDeviceSession device(const char* id, const char* host, bool admin) {
    VektamorDeviceSession session;
    session.sessionId = QString::fromLatin1(id);
    session.hostname = QString::fromLatin1(host);
    session.deviceType = QStringLiteral("linux");
    session.isAdmin = admin;
    return session;
}

class ScreenTexts : public StoreFixture, public ::testing::WithParamInterface<std::tuple<Screen, Column>> {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Measured in the pictures' font, so the findings are the same on every machine.
        m_look.emplace();
        ASSERT_TRUE(demoaccount::FixedLook::fontInstalled())
            << "install fonts-dejavu-core (scripts/install-deps.sh)";
    }
    void TearDown() override {
        m_root.reset();
        m_store.reset();
        settle();
        m_look.reset();
        StoreFixture::TearDown();
    }

    void stateFor(State state) {
        StoreTestDoor set(*m_store);
        if (state == State::signedOut) {
            m_defaults->setValue(QStringLiteral("VektamorAccountUsername"), QStringLiteral("alice"));
            set.setPanelVersion(QStringLiteral("2.7.1"));
            return;
        }
        const QDateTime now = m_store->screenNow();
        set.setUsername(QStringLiteral("alice"));
        set.setAccount(demoaccount::familyPlan());
        set.setAccountLabel(QStringLiteral("Demo Family"));
        set.setIsAdmin(true);
        set.setPanelVersion(QStringLiteral("2.7.1"));
        set.setLastSyncAt(now.addSecs(-42));
        set.setNodes({demoaccount::server("ee", "Tallinn"), demoaccount::server("lv", "Riga"),
                      demoaccount::server("fi", "Helsinki")});
        set.setRouteLatencies({{QStringLiteral("ee"), 14}, {QStringLiteral("lv"), 38}});
        set.setDevices({device("s1", "mari-laptop", true), device("s2", "office-pc", false)});
        VektamorInboxItem notice;
        notice.id = QStringLiteral("n1");
        notice.subject = QStringLiteral("Network work tonight");
        notice.body = QStringLiteral("Some servers restart between 01:00 and 02:00.");
        notice.read = false;
        set.setInbox({notice});
        set.setUnread(1);
        set.setBypassHosts({QStringLiteral("example.com")});
        set.setOrderlessValue(demoaccount::localSites({{"ee", "Estonia"}, {"lv", "Latvia"}}));
        set.setIsSignedIn(true);
        if (state == State::connecting) {
            set.setStatus(TunnelStatus::activating);
            set.setConnectStage(1);
            set.setConnectStartedAt(now.addSecs(-10));
        } else if (state == State::connected) {
            set.setSamples(demoaccount::fiveMinutesOfSamples(now));
            set.setChecksTotal(480);
            set.setChecksAnswered(470);
            set.setCurrentNode(demoaccount::server("ee", "Tallinn"));
            set.setSessionVerified(true);
            set.setConnectedSince(now.addSecs(-3725));
            set.setStatus(TunnelStatus::active);
        }
    }

    // The screen as the program shows it in the column's language; the window to check.
    QWidget* show(const Screen& screen, const Column& column) {
        const bool startInEstonian = column.start == Start::et || column.start == Start::etThenEn;
        m_defaults->setValue(QStringLiteral("VektamorLanguage"),
                             startInEstonian ? QStringLiteral("et") : QStringLiteral("en"));
        loadManager();
        m_store = makeStore();
        m_store->attach(m_manager.get());
        stateFor(screen.state);
        m_root = std::make_unique<VektamorRootView>(*m_store);
        m_root->resize(kWindowSize);
        m_root->show();
        settle();
        QWidget* window = m_root.get();
        if (screen.sheet) {
            m_store->presentSheet(*screen.sheet);
            if (!waitFor([&] { return m_root->sheets().dialog() != nullptr; }))
                return nullptr;
            window = m_root->sheets().dialog();
            settle();
            if (screen.tab) {
                auto* settings = window->findChild<VektamorSettingsView*>();
                if (!settings)
                    return nullptr;
                settings->selectTab(*screen.tab);
                settle();
            }
        }
        if (column.start == Start::enThenEt || column.start == Start::etThenEn) {
            m_store->chooseLanguage(startInEstonian ? VektamorLanguage::en : VektamorLanguage::et);
            settle();
        }
        return window;
    }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<VektamorRootView> m_root;
    std::optional<demoaccount::FixedLook> m_look;
};

TEST_P(ScreenTexts, FitAndSpeakTheChosenLanguage) {
    const auto& [screen, column] = GetParam();
    QWidget* window = show(screen, column);
    ASSERT_NE(window, nullptr) << screen.name << " did not open";
    const bool estonian = column.start == Start::et || column.start == Start::enThenEt;
    Findings room;
    Findings language;
    checkWindow(window, estonian, room, language);
    if (screen.tab)
        checkSelectedTabInView(window, room);
    EXPECT_TRUE(room.empty()) << screen.name << " in " << column.name
                              << ", text without the room it needs:" << room.report().toStdString();
    EXPECT_TRUE(language.empty()) << screen.name << " in " << column.name
                                  << ", text left in the other language:" << language.report().toStdString();
}

// The check itself, on a window made to show each kind of fault: a wrapped line in a box sized for
// fewer lines, a one-line label narrower than its text, a text painted shortened, and an English
// text while Estonian is chosen.
class ElidingWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(QStringLiteral("Click to disconnect"), Qt::ElideRight, width()));
    }
};

TEST(ScreenTextsCheck, FindsEachKindOfFault) {
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("et"));
    const TestAppServices services(defaults);
    const demoaccount::FixedLook look;
    QWidget window;
    window.resize(300, 200);
    auto* wrapped =
        new QLabel(translate(QStringLiteral("Blocks the internet if the VPN drops")).repeated(4), &window);
    wrapped->setWordWrap(true);
    wrapped->setGeometry(0, 0, 200, wrapped->fontMetrics().height() * 2);
    auto* line = new QLabel(QStringLiteral("Session monitor"), &window);
    line->setGeometry(0, 100, 40, 30);
    auto* eliding = new ElidingWidget;
    eliding->setParent(&window);
    eliding->setGeometry(0, 150, 60, 30);
    window.show();
    QCoreApplication::processEvents();

    Findings room;
    Findings language;
    checkWindow(&window, true, room, language);
    const QString roomReport = room.report();
    EXPECT_TRUE(roomReport.contains(QStringLiteral("wraps to"))) << roomReport.toStdString();
    EXPECT_TRUE(roomReport.contains(QStringLiteral("\"Session monitor\" — needs")))
        << roomReport.toStdString();
    EXPECT_TRUE(roomReport.contains(QStringLiteral("shortened with"))) << roomReport.toStdString();
    EXPECT_EQ(language.report(), QStringLiteral("\n  ") + where(line) +
                                     QStringLiteral(": \"Session monitor\" — still in the other language; "
                                                    "should read \"Seansi jälgimine\""));
}

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.name;
}
void PrintTo(const Column& column, std::ostream* out) {
    *out << column.name;
}

std::string cellName(const ::testing::TestParamInfo<std::tuple<Screen, Column>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

std::vector<std::tuple<Screen, Column>> cells() {
    std::vector<std::tuple<Screen, Column>> out;
    for (const Screen& screen : kScreens) {
        for (const Column& column : kColumns)
            out.emplace_back(screen, column);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenTexts, ::testing::ValuesIn(cells()), cellName);

} // namespace
