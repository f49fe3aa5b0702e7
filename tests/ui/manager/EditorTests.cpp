/*
 * Tests the conf text view and the tunnel editor dialog. The ConfTextView cases check that the
 * saved text, the underlined error ranges and the findings come from one normalised text. They
 * also check that a keystroke recolours only what it changed, that long texts are coloured from
 * the shown lines first and then in the background, and that hidden views put that work off. The
 * TunnelEditor cases run on WidgetTest's manager and scripted backend. They cover a new tunnel's
 * key, name checks, saving, errors that keep the sheet open, the exclude-private-IPs rewrite,
 * on-demand options, cancelling and unreadable tunnels.
 */
#include "WidgetTestSupport.h"

#include "platform/Strings.h"
#include "ui/manager/ConfTextView.h"
#include "ui/manager/KeyValueRow.h"
#include "ui/manager/OnDemandControlsRow.h"
#include "ui/manager/TunnelDetailView.h"
#include "ui/manager/TunnelEditor.h"
#include "ui/manager/model/TunnelViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <unistd.h>

using namespace widgettest;
using platform::localizedFormat;
using platform::localizedString;

namespace {

// Underlined ranges of each line, as the highlighter left them in the document.
QList<QPair<qsizetype, qsizetype>> underlinedRanges(const ConfTextView& view) {
    // Pairs of (start, length) in whole-text offsets, in document order.
    QList<QPair<qsizetype, qsizetype>> ranges;
    // Block starts are turned into whole-text offsets by adding each block's length plus one for
    // its line feed. For example, an 11-character "[Interface]" line puts the next line's first
    // character at 12, as in a text joined with \n.
    qsizetype offset = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            // Only underlined formats are collected; the tests compare them with the error
            // highlights, so underlining is what marks an error.
            if (range.format.fontUnderline())
                ranges.append({offset + range.start, range.length});
        }
        offset += block.text().size() + 1;
    }
    return ranges;
}

QString confWithDns() {
    return QStringLiteral(
               "[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = "
               "%2\nAllowedIPs = 0.0.0.0/0\nEndpoint = 198.51.100.7:51820\n")
        .arg(QLatin1String(kKeys[0]), QLatin1String(kKeys[1]));
}

class EditorTest : public WidgetTest {
protected:
    // Replaces any editor left by an earlier call, so a test can open one per case. A null tunnel
    // opens the editor for a new tunnel.
    TunnelEditor* openEditor(TunnelContainer* tunnel = nullptr) {
        editor.reset(TunnelEditor::create(manager.get(), tunnel, services, nullptr));
        return editor.get();
    }
    // The editor was created on the manager and services, so it is deleted before the base
    // teardown runs.
    void TearDown() override {
        editor.reset();
        WidgetTest::TearDown();
    }
    std::unique_ptr<TunnelEditor> editor;
};

} // namespace

// Qt splits lines at CR, CR LF and U+2028 and keeps U+00A0 in its blocks while toPlainText()
// turns it into a space: the highlighted characters, the findings and the saved text must be
// the same ones.
TEST(ConfTextViewTest, HighlightsFindingsAndTextAreOneSource) {
    useFixedLook();
    const QString nbsp(QChar(0x00A0));
    const QString input = QStringLiteral("[Interface]\r\nPrivateKey = %1\rAddress = 10.0.0.2/32") +
                          QChar(0x2028) + QStringLiteral("[Peer]\nPublicKey = %2\nAllowedIPs = 0.0.0.0/0") +
                          nbsp + QStringLiteral("\nEndpoint = 198.51.100.7:51820\n");
    ConfTextView view;
    view.setPlainText(input.arg(QLatin1String(kKeys[0]), QLatin1String(kKeys[1])));
    settle(3); // a line separator becomes a real line break
    const QString text = view.confText();

    EXPECT_TRUE(text.contains(nbsp));
    EXPECT_NE(view.toPlainText(), text); // the reason confText() exists
    // None of the other break characters survive in confText. U+2029 is the separator Qt puts
    // between blocks in a document's raw text.
    for (QChar c : {QChar(u'\r'), QChar(0x2028), QChar(0x2029)})
        EXPECT_FALSE(text.contains(c)) << int(c.unicode());
    // n line feeds mean n + 1 blocks, so confText's lines are exactly the document's blocks and
    // the offsets of both line up.
    EXPECT_EQ(text.count(u'\n') + 1, view.document()->blockCount());

    // The analysis runs on the text alone and is compared with what the live view and its
    // highlighter did.
    const ConfTextAnalysis analysis = analyzeConfText(text);
    QList<QPair<qsizetype, qsizetype>> errors;
    for (const ConfTextHighlight& highlight : analysis.highlights) {
        if (highlight.kind == ConfSpanKind::error)
            errors.append({highlight.start, highlight.length});
    }
    // At least one error is required, so the comparison below is not between two empty lists.
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(underlinedRanges(view), errors);
    EXPECT_EQ(view.hasError(), analysis.findings.hasError);
    EXPECT_EQ(view.privateKeyString(), analysis.findings.privateKeyString);
    EXPECT_EQ(view.singlePeerAllowedIPs(), analysis.findings.singlePeerAllowedIPs());
}

// Text after a NUL is still text to the highlighter; the findings see it too.
TEST(ConfTextViewTest, FindingsSeeTextAfterANul) {
    useFixedLook();
    ConfTextView view;
    view.setPlainText(QStringLiteral("[Interface]\nPrivateKey = %1\nfoo").arg(QLatin1String(kKeys[0])) +
                      QChar(0) + QStringLiteral("\nbad line"));
    EXPECT_TRUE(view.hasError());
    EXPECT_FALSE(underlinedRanges(view).isEmpty());
}

TEST(ConfTextViewTest, ShiftReturnAndPastedBreaksMakeRealLines) {
    useFixedLook();
    ConfTextView view;
    view.setPlainText(QStringLiteral("[Interface]"));
    view.moveCursor(QTextCursor::End);
    // In a plain QTextEdit, Shift+Return inserts a line separator inside the block. The four
    // blocks expected below show that this view makes a real line instead.
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QMimeData pasted;
    pasted.setText(QStringLiteral("PrivateKey = %1\r\n[Peer]").arg(QLatin1String(kKeys[0])) + QChar(0x2028) +
                   QStringLiteral("PublicKey = %1").arg(QLatin1String(kKeys[1])));
    // Pasted CR LF and U+2028 breaks become real lines too.
    view.insertFromMimeData(&pasted);
    EXPECT_EQ(view.confText(), QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2")
                                   .arg(QLatin1String(kKeys[0]), QLatin1String(kKeys[1])));
    // The four blocks are [Interface], PrivateKey, [Peer] and PublicKey.
    EXPECT_EQ(view.document()->blockCount(), 4);
}

namespace {

// The formats the highlighter left on each line.
QList<QList<QTextLayout::FormatRange>> lineFormats(const ConfTextView& view) {
    QList<QList<QTextLayout::FormatRange>> formats;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        formats.append(block.layout()->formats());
    return formats;
}

// Collects what the view's viewport is asked to paint.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* viewport) : m_viewport(viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each paint's region is added to the total, and false lets the viewport still paint.
        if (watched == m_viewport && event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion region;

private:
    QWidget* m_viewport;
};

} // namespace

// A keystroke colours and repaints the line it changed, not the whole view; a changed section
// header colours the lines after it again. Either way the colours are those of the whole text
// highlighted afresh.
TEST(ConfTextViewTest, AKeystrokeRepaintsTheLinesItChanged) {
    useFixedLook();
    QString text =
        QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\n").arg(QLatin1String(kKeys[0]));
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral(
                    "\n[Peer]\nPublicKey = %1\nAllowedIPs = 10.%2.0.0/16\nEndpoint = vpn.example:51820\n")
                    .arg(QLatin1String(kKeys[1]))
                    .arg(i);
    struct Case {
        const char* name;
        int line;
        bool atEnd;
        Qt::Key key;
        bool linesAfter; // the lines after it change colour too
    };
    // Lines count from 0 in the text above: 1 is PrivateKey, 2 Address, 4 the first [Peer] and 7
    // its Endpoint. Typing x after [Peer] makes that line no longer a header.
    const Case cases[] = {
        {"a character inside a line", 2, false, Qt::Key_1, false},
        {"a character at the end of a long line", 1, true, Qt::Key_1, false},
        {"backspace at the end of a line", 7, true, Qt::Key_Backspace, false},
        {"a section header broken", 4, true, Qt::Key_X, true},
    };
    for (const Case& c : cases) {
        ConfTextView view;
        view.resize(700, 500);
        view.setPlainText(text);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        QTextCursor cursor(view.document()->findBlockByNumber(c.line));
        cursor.movePosition(c.atEnd ? QTextCursor::EndOfBlock : QTextCursor::NextCharacter);
        view.setTextCursor(cursor);
        // The filter is installed after the cursor is placed. The first paint is awaited, events
        // are settled and the region is cleared, so only the keystroke's repaint is measured.
        PaintedRegion painted(view.viewport());
        ASSERT_TRUE(waitUntil([&] { return !painted.region.isEmpty(); }));
        settle();
        painted.region = QRegion();
        // The cursor rectangle padded by 2 pixels above and below stands for one line's height.
        const QRect line = view.cursorRect().adjusted(0, -2, 0, 2);

        QTest::keyClick(&view, c.key);
        ASSERT_TRUE(waitUntil([&] { return !painted.region.isEmpty(); })) << c.name;
        const QRect repainted = painted.region.boundingRect();
        // A broken header must repaint down to the viewport's bottom; any other edit may repaint
        // at most three lines' height.
        if (c.linesAfter)
            EXPECT_GE(repainted.bottom(), view.viewport()->height() - 2) << c.name;
        else
            EXPECT_LE(repainted.height(), 3 * line.height())
                << c.name << ": repainted " << repainted.height() << " of " << view.viewport()->height();

        // A fresh view of the same text shows what highlighting the whole text afresh gives, and
        // the edited view must match it line by line.
        ConfTextView fresh;
        fresh.setPlainText(view.confText());
        EXPECT_EQ(lineFormats(view), lineFormats(fresh)) << c.name;
    }
}

// While the user types, the findings are taken again once typing pauses; whoever reads them
// before that gets those of the text as it is.
TEST(ConfTextViewTest, TypedFindingsFollowWhenTypingPausesOrWhenRead) {
    useFixedLook();
    ConfTextView view;
    view.setPlainText(QStringLiteral("[Interface]\nPrivateKey = %1").arg(QLatin1String(kKeys[0])));
    // observables() is const and QSignalSpy needs a non-const sender, hence the const_cast.
    QSignalSpy errors(const_cast<ConfTextObservables*>(&view.observables()),
                      &ConfTextObservables::hasErrorChanged);
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_X);
    // Right after the keystroke no signal has fired: the findings wait until typing pauses.
    EXPECT_EQ(errors.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
    EXPECT_TRUE(view.hasError());

    // hasError is read at once after Backspace and must already be false. Reading brings the
    // findings up to date and emits the second change on the spot.
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_FALSE(view.hasError());
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(view.privateKeyString(), QString::fromLatin1(kKeys[0]));
}

TEST(ConfTextViewTest, SetConfTextIsOneUndoableEdit) {
    useFixedLook();
    ConfTextView view;
    view.setPlainText(QStringLiteral("[Interface]\n"));
    // setConfText replaces the whole text, and a single undo must restore what was there before.
    view.setConfText(QStringLiteral("[Peer]\nPublicKey = %1\n").arg(QLatin1String(kKeys[1])));
    EXPECT_TRUE(view.confText().startsWith(QStringLiteral("[Peer]")));
    view.undo();
    EXPECT_EQ(view.confText(), QStringLiteral("[Interface]\n"));
}

namespace {

// A conf longer than the highlighter colours at once: an interface and `peers` peers of five
// lines each.
QString longConf(int peers) {
    QString text =
        QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\n").arg(QLatin1String(kKeys[0]));
    for (int i = 0; i < peers; ++i)
        text += QStringLiteral(
                    "\n[Peer]\nPublicKey = %1\nAllowedIPs = 10.%2.%3.0/24\nEndpoint = vpn%4.example:51820\n")
                    .arg(QLatin1String(kKeys[1]))
                    .arg(i / 250 % 250)
                    .arg(i % 250)
                    .arg(i);
    return text;
}

// The formats of every line of `text`, every line coloured at once in the given colours.
QList<QList<QTextLayout::FormatRange>> referenceFormats(const QString& text, ConfTextAppearance appearance) {
    // The theme is set before the text, and colourAll colours every line at once rather than piece
    // by piece.
    ConfTextView reference;
    reference.highlighter()->setTheme(confTextColorTheme(appearance), reference.font());
    reference.setPlainText(text);
    reference.highlighter()->colourAll();
    return lineFormats(reference);
}

void setAppearance(ConfTextView& view, ConfTextAppearance appearance) {
    view.highlighter()->setTheme(confTextColorTheme(appearance), view.font());
}

// A shown view of a long text, every line coloured in light colours.
void showColoured(ConfTextView& view, const QString& text) {
    view.resize(500, 300);
    // No visible cursor, so grabs of two views compare pixel for pixel whatever the blink phase.
    view.setCursorWidth(0);
    view.setPlainText(text);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Returns only once nothing is left to colour.
    ASSERT_TRUE(waitUntil([&] { return !view.highlighter()->colouringPending(); }));
}

} // namespace

// A long text changed as a whole is coloured from the shown lines out: the lines a paint shows
// have their colours before they are drawn, even where the rest is still due.
TEST(ConfTextViewTest, LinesScrolledToArePaintedInTheirNewColours) {
    useFixedLook();
    const QString text = longConf(1000);
    const auto dark = referenceFormats(text, ConfTextAppearance::dark);
    ConfTextView reference;
    reference.highlighter()->setTheme(confTextColorTheme(ConfTextAppearance::dark), reference.font());
    // The reference view is dark from the start; its grab at the end of the text is the expected
    // picture.
    showColoured(reference, text);
    reference.moveCursor(QTextCursor::End);
    const QImage expected = reference.viewport()->grab().toImage();

    ConfTextView view;
    showColoured(view, text);
    // Switching the shown view to dark makes every line due again.
    setAppearance(view, ConfTextAppearance::dark);
    // No event loop runs from here to the grab: nothing is coloured in the background meanwhile.
    const QTextBlock lastLine = view.document()->lastBlock().previous(); // the text ends with a line feed
    ASSERT_TRUE(view.highlighter()->colouringPending());
    // The last line still has its light formats, so the dark colours checked below must come from
    // the paint itself.
    ASSERT_NE(lastLine.layout()->formats(), dark[lastLine.blockNumber()]) << "the last line is not due";
    view.moveCursor(QTextCursor::End);
    EXPECT_EQ(view.viewport()->grab().toImage(), expected);
    const QList<QList<QTextLayout::FormatRange>> formats = lineFormats(view);
    const QTextBlock firstShown = view.cursorForPosition(QPoint(0, 0)).block();
    // A first shown line past 0 proves the view really scrolled away from the top.
    ASSERT_GT(firstShown.blockNumber(), 0);
    for (QTextBlock block = firstShown; block.isValid(); block = block.next())
        EXPECT_EQ(formats[block.blockNumber()], dark[block.blockNumber()]) << "line " << block.blockNumber();
    // Lines above the shown ones have not been coloured yet.
    EXPECT_TRUE(view.highlighter()->colouringPending());
}

// The lines not shown are coloured from the event loop until every one has its colours; the
// document keeps one shared copy of each format however often the colours change.
TEST(ConfTextViewTest, LongTextsFinishColouringInTheBackground) {
    useFixedLook();
    const QString text = longConf(1000);
    ConfTextView view;
    showColoured(view, text);
    EXPECT_EQ(lineFormats(view), referenceFormats(text, ConfTextAppearance::light));

    QSignalSpy finished(view.highlighter(), &ConfSyntaxHighlighter::colouringFinished);
    qsizetype formatCount = 0;
    for (int round = 0; round < 4; ++round) {
        // Rounds alternate dark, light, dark and light.
        const auto appearance = round % 2 == 0 ? ConfTextAppearance::dark : ConfTextAppearance::light;
        setAppearance(view, appearance);
        EXPECT_TRUE(view.highlighter()->colouringPending());
        ASSERT_TRUE(waitUntil([&] { return !view.highlighter()->colouringPending(); }));
        // Once done, no background pass is still running.
        EXPECT_FALSE(view.highlighter()->coloursInBackground());
        EXPECT_EQ(lineFormats(view), referenceFormats(text, appearance)) << "round " << round;
        // The document's format count after the second light round equals that after the first, so
        // repeated switching does not grow the format list.
        if (round == 1) {
            formatCount = view.document()->allFormats().size();
        } else if (round == 3) {
            EXPECT_EQ(view.document()->allFormats().size(), formatCount);
        }
    }
    // colouringFinished fires once per switch.
    EXPECT_EQ(finished.count(), 4);
}

// Edits while lines are still due: lines removed before the ones coloured so far, a section
// header broken further down, a long paste. Every line ends up in the colours of the final text.
TEST(ConfTextViewTest, EditsDuringBackgroundColouringLeaveTheRightColours) {
    useFixedLook();
    // 4000 peers make 20003 text lines plus the empty block after the final line feed.
    const QString text = longConf(4000);
    ConfTextView view;
    showColoured(view, text);
    setAppearance(view, ConfTextAppearance::dark);
    // One chunk at a time, until the background pass has gone past the shown lines.
    const auto dark = referenceFormats(text, ConfTextAppearance::dark);
    const QTextBlock probe = view.document()->findBlockByNumber(600);
    for (int round = 0; probe.layout()->formats() != dark[600]; ++round) {
        ASSERT_LT(round, 100000);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(view.highlighter()->colouringPending());

    // Removes the first three lines, which come before every line coloured so far.
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 3);
    cursor.removeSelectedText();
    QTextBlock headerLine = view.document()->findBlockByNumber(9000);
    while (headerLine.isValid() && headerLine.text() != QStringLiteral("[Peer]"))
        headerLine = headerLine.next();
    ASSERT_TRUE(headerLine.isValid());
    QTextCursor header(headerLine);
    header.movePosition(QTextCursor::EndOfBlock);
    header.insertText(QStringLiteral("x"));
    QTextCursor paste(view.document()->findBlockByNumber(12000));
    paste.insertText(longConf(600));

    ASSERT_TRUE(waitUntil([&] { return !view.highlighter()->colouringPending(); }));
    // The reference is the final text coloured at once in dark.
    EXPECT_EQ(lineFormats(view), referenceFormats(view.confText(), ConfTextAppearance::dark));
}

// A hidden view colours nothing in the background; its findings come from the whole text all
// the same. Shown, it finishes the colours.
TEST(ConfTextViewTest, HiddenViewsColourNothingInTheBackground) {
    useFixedLook();
    // A broken last line makes an error that only the whole text shows.
    const QString text = longConf(1000) + QStringLiteral("\nbroken line");
    ConfTextView view;
    view.resize(500, 300);
    view.setPlainText(text);
    settle();
    // Hidden, the view leaves colouring pending and starts no background pass. The broken last
    // line has no formats yet, but the findings still report the error.
    EXPECT_TRUE(view.highlighter()->colouringPending());
    EXPECT_FALSE(view.highlighter()->coloursInBackground());
    EXPECT_TRUE(view.document()->lastBlock().layout()->formats().isEmpty()); // the broken line
    EXPECT_TRUE(view.hasError());

    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.highlighter()->colouringPending(); }));
    EXPECT_EQ(lineFormats(view), referenceFormats(text, ConfTextAppearance::light));

    // Hidden again, a theme change stays pending, and the last line keeps its light formats.
    view.hide();
    setAppearance(view, ConfTextAppearance::dark);
    settle();
    EXPECT_TRUE(view.highlighter()->colouringPending());
    EXPECT_FALSE(view.highlighter()->coloursInBackground());
    EXPECT_NE(view.document()->lastBlock().layout()->formats(),
              referenceFormats(text, ConfTextAppearance::dark).last());
}

TEST_F(EditorTest, NewTunnelStartsWithAFreshKeyAndItsPublicKey) {
    loadManager();
    TunnelEditor* e = openEditor();
    const QString text = e->textView()->confText();
    ASSERT_TRUE(text.startsWith(QStringLiteral("[Interface]\nPrivateKey = ")));
    EXPECT_TRUE(text.endsWith(u'\n'));
    // mid(25) skips "[Interface]\n" (12 characters) and "PrivateKey = " (13) to reach the key.
    const auto key = PrivateKey::fromBase64(text.mid(25).trimmed().toStdString());
    ASSERT_TRUE(key);
    EXPECT_EQ(e->publicKeyRow()->value(), QString::fromStdString(key->publicKey().base64Key()));
    // The box stays hidden for a new tunnel, which has no peer, and the name starts empty.
    EXPECT_TRUE(e->excludePrivateIPsCheckbox()->isHidden());
    EXPECT_TRUE(e->nameRow()->value().isEmpty());
}

TEST_F(EditorTest, KeyAndErrorsFollowTheText) {
    loadManager();
    TunnelEditor* e = openEditor();
    e->textView()->setConfText(QStringLiteral("[Interface]\nPrivateKey = %1\n").arg(QLatin1String(kKeys[2])));
    EXPECT_EQ(e->publicKeyRow()->value(),
              QString::fromStdString(PrivateKey::fromBase64(kKeys[2])->publicKey().base64Key()));
    EXPECT_TRUE(e->saveButton()->isEnabled());
    // A key that does not parse clears the public key and disables Save; a valid key enables Save
    // again.
    e->textView()->setConfText(QStringLiteral("[Interface]\nPrivateKey = nokey\n"));
    EXPECT_TRUE(e->publicKeyRow()->value().isEmpty());
    EXPECT_FALSE(e->saveButton()->isEnabled());
    e->textView()->setConfText(QStringLiteral("[Interface]\nPrivateKey = %1\n").arg(QLatin1String(kKeys[2])));
    EXPECT_TRUE(e->saveButton()->isEnabled());
}

TEST_F(EditorTest, NamesAreCheckedBeforeAnythingIsSaved) {
    loadManager();
    TunnelContainer* office = addTunnel("Office");
    addTunnel("Home");
    struct Case {
        const char* name;
        TunnelContainer* tunnel;
        QString alert; // empty: saves
    };
    // An empty name and a name already used by another tunnel, for a new or an existing tunnel,
    // each raise one alert. The Office tunnel keeping its own name saves.
    const Case cases[] = {
        {"", nullptr, localizedString(QStringLiteral("macAlertNameIsEmpty"))},
        {"Home", nullptr,
         localizedFormat(QStringLiteral("macAlertDuplicateName (%@)"), {QStringLiteral("Home")})},
        {"Home", office,
         localizedFormat(QStringLiteral("macAlertDuplicateName (%@)"), {QStringLiteral("Home")})},
        {"Office", office, QString()},
    };
    for (const Case& c : cases) {
        // Alerts are cleared per case, so the count below is this case's alone.
        alerts->alerts.clear();
        TunnelEditor* e = openEditor(c.tunnel);
        QSignalSpy saved(e, &TunnelEditor::tunnelSaved);
        e->nameRow()->valueField()->setText(QString::fromUtf8(c.name));
        e->save();
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return saved.count() == 1; })) << c.name;
            EXPECT_TRUE(alerts->alerts.isEmpty());
        } else {
            ASSERT_EQ(alerts->alerts.size(), 1) << c.name;
            EXPECT_EQ(alerts->alerts.first().title, c.alert);
            EXPECT_TRUE(alerts->alerts.first().message.isEmpty());
            EXPECT_EQ(alerts->alerts.first().source, e);
            // After settling, no save has been queued behind the alert.
            settle();
            EXPECT_EQ(saved.count(), 0);
        }
    }
    // Only the two tunnels added at the start exist, so no case added or renamed one.
    EXPECT_EQ(manager->numberOfTunnels(), 2);
}

TEST_F(EditorTest, SaveAddsTheTunnelThatTheTextDescribes) {
    loadManager();
    TunnelEditor* e = openEditor();
    QSignalSpy saved(e, &TunnelEditor::tunnelSaved);
    QString text = confWithDns();
    // The text is set with CR LF line ends, yet the stored configuration must equal the one parsed
    // from the LF text.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    e->textView()->setPlainText(text);
    e->nameRow()->valueField()->setText(QStringLiteral("Fresh"));
    e->save();
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    TunnelContainer* tunnel = manager->tunnelNamed(QStringLiteral("Fresh"));
    ASSERT_TRUE(tunnel);
    // The signal's first argument is the newly added tunnel.
    EXPECT_EQ(saved.first().first().value<TunnelContainer*>(), tunnel);
    auto expected = TunnelConfiguration::parseConfText(confWithDns().toStdString(), "Fresh");
    ASSERT_TRUE(expected);
    EXPECT_EQ(*tunnel->storedConfiguration(), expected.value());
}

TEST_F(EditorTest, ParseErrorsAndManagerErrorsKeepTheSheetOpen) {
    loadManager();
    TunnelEditor* e = openEditor();
    e->show();
    e->nameRow()->valueField()->setText(QStringLiteral("Broken"));
    // A conf with no private key fails parsing. Its alert comes without any wait, and the sheet
    // stays open.
    e->textView()->setConfText(QStringLiteral("[Interface]\nAddress = 10.0.0.1/32\n"));
    e->save();
    ASSERT_EQ(alerts->alerts.size(), 1);
    EXPECT_TRUE(e->isVisible());

    alerts->alerts.clear();
    e->textView()->setConfText(confWithDns());
    // The backend's next save fails, so the manager's error arrives asynchronously. The sheet
    // stays visible, its text is editable again and no tunnel is added.
    backend->failNext(
        platform::vpn::ScriptedVpnBackend::Operation::save,
        platform::vpn::VpnError::vpn(platform::vpn::VpnErrorCode::configurationReadWriteFailed));
    e->save();
    ASSERT_TRUE(waitUntil([&] { return alerts->alerts.size() == 1; }));
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(e->textView()->isEnabled());
    EXPECT_EQ(manager->numberOfTunnels(), 0);
}

TEST_F(EditorTest, ExcludePrivateIPsRewritesTheAllowedIPsAndTracksTheDns) {
    loadManager();
    std::optional<TunnelsManager::AddResult> added;
    manager->add(parseNamedConfiguration(confWithDns(), QStringLiteral("Single")), OnDemandOption::off(),
                 [&](TunnelsManager::AddResult r) { added = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return added.has_value(); }));
    TunnelContainer* tunnel = manager->tunnelNamed(QStringLiteral("Single"));
    TunnelEditor* e = openEditor(tunnel);
    QCheckBox* box = e->excludePrivateIPsCheckbox();
    EXPECT_FALSE(box->isHidden());
    EXPECT_FALSE(box->isChecked());

    box->click();
    EXPECT_TRUE(box->isChecked());
    const QString rewritten = e->textView()->confText();
    EXPECT_FALSE(rewritten.contains(QStringLiteral("0.0.0.0/0")));
    for (const QString& range : TunnelViewModel::excludePrivateIPsRanges())
        EXPECT_TRUE(rewritten.contains(range)) << range.toStdString();
    EXPECT_EQ(e->dnsServersAddedToAllowedIPs(), QStringLiteral("1.1.1.1"));
    // The rewrite is one undoable edit; redo puts it back for the save below.
    e->textView()->undo();
    EXPECT_TRUE(e->textView()->confText().contains(QStringLiteral("0.0.0.0/0")));
    e->textView()->redo();

    // A new DNS server replaces the old one in the AllowedIPs when saving.
    QString text = e->textView()->confText();
    // On save, the new DNS server's /32 takes the old one's place in the stored AllowedIPs.
    text.replace(QStringLiteral("DNS = 1.1.1.1"), QStringLiteral("DNS = 9.9.9.9"));
    e->textView()->setConfText(text);
    QSignalSpy saved(e, &TunnelEditor::tunnelSaved);
    e->save();
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    QStringList allowed;
    for (const IPAddressRange& range : tunnel->storedConfiguration()->peers.front().allowedIPs)
        allowed.append(QString::fromStdString(range.stringRepresentation()));
    EXPECT_TRUE(allowed.contains(QStringLiteral("9.9.9.9/32")));
    EXPECT_FALSE(allowed.contains(QStringLiteral("1.1.1.1/32")));

    // A second peer hides the box.
    TunnelEditor* again = openEditor(tunnel);
    QString twoPeers =
        again->textView()->confText() +
        QStringLiteral("\n[Peer]\nPublicKey = %1\nAllowedIPs = 10.9.0.0/16\n").arg(QLatin1String(kKeys[3]));
    // With two peers the box is hidden and unchecked.
    again->textView()->setConfText(twoPeers);
    EXPECT_TRUE(again->excludePrivateIPsCheckbox()->isHidden());
    EXPECT_FALSE(again->excludePrivateIPsCheckbox()->isChecked());
}

TEST_F(EditorTest, OnDemandChoiceIsSavedAndShownAgain) {
    loadManager();
    TunnelContainer* tunnel = addTunnel("Roam");
    TunnelEditor* e = openEditor(tunnel);
    OnDemandControlsRow* row = e->onDemandControlsRow();
    EXPECT_TRUE(row->ssidOptionsPopup()->isHidden());
    // Turning Wi-Fi on shows the SSID options; the SSID field stays hidden until the option at
    // index 1 is chosen.
    row->wiFiCheckbox()->click();
    EXPECT_FALSE(row->ssidOptionsPopup()->isHidden());
    EXPECT_TRUE(row->ssidsField()->isHidden());
    row->ssidOptionsPopup()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it by hand.
    emit row->ssidOptionsPopup()->activated(1);
    EXPECT_FALSE(row->ssidsField()->isHidden());
    row->ssidsField()->setText(QStringLiteral("Of"));
    EXPECT_EQ(row->completionsForField(), QStringList{QStringLiteral("Office")});
    // A comma-separated field is saved as two SSIDs, as the reread below shows.
    row->ssidsField()->setText(QStringLiteral("Office, Cafe"));
    QSignalSpy saved(e, &TunnelEditor::tunnelSaved);
    e->save();
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    ActivateOnDemandViewModel reread(*tunnel);
    EXPECT_TRUE(reread.isWiFiInterfaceEnabled);
    EXPECT_EQ(reread.ssidOption, ActivateOnDemandViewModel::OnDemandSSIDOption::onlySpecificSSIDs);
    EXPECT_EQ(reread.selectedSSIDs, (QStringList{QStringLiteral("Office"), QStringLiteral("Cafe")}));
}

TEST_F(EditorTest, DiscardAndEscapeTellCancelled) {
    loadManager();
    // Discard and Escape (reject) must each emit tunnelEditingCancelled exactly once and add no
    // tunnel.
    for (int viaEscape = 0; viaEscape < 2; ++viaEscape) {
        TunnelEditor* e = openEditor();
        QSignalSpy cancelled(e, &TunnelEditor::tunnelEditingCancelled);
        if (viaEscape)
            e->reject();
        else
            e->discardButton()->click();
        EXPECT_EQ(cancelled.count(), 1);
    }
    EXPECT_EQ(manager->numberOfTunnels(), 0);
}

// A tunnel whose configuration cannot be read has nothing to edit: Edit is off and the editor
// refuses it, so an empty text can never be saved over it.
TEST_F(EditorTest, UnreadableTunnelIsNeverEdited) {
    platform::vpn::VpnManagerRecord record;
    record.localizedDescription = QStringLiteral("Unreadable");
    record.enabled = true;
    platform::vpn::TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = QStringLiteral("com.vektamor.client.tunnel");
    // ConfText that does not parse, so the loaded tunnel has no stored configuration.
    protocol.providerConfiguration = {{QStringLiteral("ConfText"), QStringLiteral("not a conf")}};
    record.protocolConfiguration = protocol;
    backend->setRecords({record});
    loadManager();
    TunnelContainer* tunnel = manager->tunnelNamed(QStringLiteral("Unreadable"));
    ASSERT_TRUE(tunnel);
    ASSERT_FALSE(tunnel->storedConfiguration());
    EXPECT_FALSE(TunnelEditor::create(manager.get(), tunnel, services, nullptr));

    // The queued outcome is never used: the empty reasons list shows the owner was never asked.
    auth->queueOutcome(platform::DeviceOwnerAuth::Outcome::authenticated);
    TunnelDetailView detail(manager.get(), tunnel, services);
    EXPECT_FALSE(detail.editButton()->isEnabled());
    detail.handleEditTunnelAction();
    settle();
    EXPECT_FALSE(detail.editor());
    EXPECT_TRUE(auth->reasons().isEmpty());
}
