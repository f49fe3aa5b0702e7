/*
 * Tests for the conf-text analysis behind the tunnel editor, the colour theme and the span styles.
 * analyzeConfText yields findings (peer count, private key, DNS and AllowedIPs of a lone peer,
 * whether any error was seen) and character-range highlights. highlightConfLine does the same one
 * line at a time, carrying a section state from line to line; a test checks that both paths give
 * identical highlights. ConfTextObservables turns successive findings into Qt change signals, and
 * the theme tests pin colours and fonts per span kind.
 */
#include "ui/manager/model/ConfTextFindings.h"
#include "ui/manager/model/ConfTextTheme.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QString PK = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const QString HPK = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
const QString PUB = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";
const QString PUB2 = "TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0=";

// A complete one-peer text: private key and DNS under [Interface], public key, two AllowedIPs and
// an endpoint under [Peer]. Later cases change it in one way each.
const QString kOnePeer = "[Interface]\nPrivateKey = " + PK + "\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = " + PUB +
                         "\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = vpn.example:51820\n";

struct SinglePeerCase {
    const char* name;
    QString text;
    std::optional<QStringList> allowedIPs;
};

TEST(ConfTextFindings, SinglePeerAllowedIPs) {
    // AllowedIPs are offered only for a text with exactly one peer, no error, a private key and a
    // peer public key. Removing any of these, or adding a second peer, gives nullopt.
    const SinglePeerCase cases[] = {
        {"onePeer", kOnePeer, QStringList{"0.0.0.0/0", "::/0"}},
        {"secondPeer", kOnePeer + "[Peer]\nPublicKey = " + PUB2 + "\n", std::nullopt},
        {"anError", kOnePeer + "MTU = 1\n", std::nullopt},
        {"noPrivateKey", QString(kOnePeer).remove("PrivateKey = " + PK + "\n"), std::nullopt},
        {"noPublicKey", QString(kOnePeer).remove("PublicKey = " + PUB + "\n"), std::nullopt},
        {"entryWithoutPrefix",
         "[Interface]\nPrivateKey = " + PK + "\n[Peer]\nPublicKey = " + PUB +
             "\nAllowedIPs = 10.0.0.1, fd00::/8",
         QStringList{"10.0.0.1", "fd00::/8"}},
    };
    for (const SinglePeerCase& c : cases)
        EXPECT_EQ(analyzeConfText(c.text).findings.singlePeerAllowedIPs(), c.allowedIPs) << c.name;
}

TEST(ConfTextFindings, OnePeerRecordsDNSApartFromAllowedIPs) {
    const ConfTextFindings f = analyzeConfText(kOnePeer).findings;
    EXPECT_TRUE(f.hasOnePeer);
    EXPECT_EQ(f.lastOnePeerDNSServers, QStringList{"1.1.1.1"});
    EXPECT_EQ(f.privateKeyString, PK);
    EXPECT_FALSE(f.hasError);
}

TEST(ConfTextFindings, PrivateKeyComesOnlyFromThePrivateKeyLine) {
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> privateKey;
    } cases[] = {
        // The header-protection key is coloured as a private key, but its public key is not
        // the one the server needs, so it never stands in for the private key.
        {"headerProtectionKeyAfter", "[Interface]\nPrivateKey = " + PK + "\nHeaderProtectionKey = " + HPK,
         PK},
        {"headerProtectionKeyOnly", "[Interface]\nHeaderProtectionKey = " + HPK, std::nullopt},
        {"lastPrivateKeyWins", "[Interface]\nPrivateKey = " + HPK + "\nprivatekey = " + PK, PK},
        {"keyBeforeSection", "PrivateKey = " + PK, PK},
        {"badKeyText", "[Interface]\nPrivateKey = abc", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyzeConfText(c.text).findings.privateKeyString, c.privateKey) << c.name;
    // The header-protection value is highlighted with the private-key kind, even though the
    // findings ignore it.
    EXPECT_EQ(analyzeConfText(cases[0].text).highlights.back().kind, ConfSpanKind::privateKey);
}

TEST(ConfTextFindings, HighlightsAreCharacterRangesOfNonAsciiText) {
    // "é" is two UTF-8 bytes and one UTF-16 unit; "𝄞" four bytes and two units.
    const QString text = QString::fromUtf8("# é𝄞\n[Peer] # ü");
    const QList<ConfTextHighlight> h = analyzeConfText(text).highlights;
    ASSERT_EQ(h.size(), 3);
    // "# é𝄞" is 2 + 1 + 2 = 5 UTF-16 units, so positions count QString characters, not bytes.
    EXPECT_EQ(h[0], (ConfTextHighlight{ConfSpanKind::comment, 0, 5}));
    EXPECT_EQ(text.mid(h[1].start, h[1].length), "[Peer]");
    EXPECT_EQ(text.mid(h[2].start, h[2].length), QString::fromUtf8("# ü"));
}

TEST(ConfTextFindings, LineHighlightsAddUpToTheWholeText) {
    const QString text =
        QString::fromUtf8("# é\n[Peer]\nPublicKey = ") + PUB + "\n[Interface]\nMTU = 1280 # 𝄞";
    QList<ConfTextHighlight> byLine;
    // The state carries the current section from one line to the next, much like a block state in
    // a Qt syntax highlighter.
    int state = -1; // a block without a state yet
    qsizetype lineStart = 0;
    for (const QString& line : text.split(u'\n')) {
        for (ConfTextHighlight h : highlightConfLine(line, state)) {
            // Per-line highlights start at 0, so the line's offset in the whole text is added
            // back.
            h.start += lineStart;
            byLine.append(h);
        }
        // Adds one for the '\n' that split() removed.
        lineStart += line.size() + 1;
    }
    EXPECT_EQ(byLine, analyzeConfText(text).highlights);
    // The last section header in the text is [Interface], and the state left after the final line
    // records that.
    EXPECT_EQ(state, confFieldInterface);
}

TEST(ConfTextObservables, NotifyOnlyOnChange) {
    ConfTextObservables view;
    QSignalSpy error(&view, &ConfTextObservables::hasErrorChanged);
    QSignalSpy key(&view, &ConfTextObservables::privateKeyStringChanged);
    QSignalSpy peer(&view, &ConfTextObservables::singlePeerAllowedIPsChanged);
    // hasError starts out false and stays false, so only the key and the peer list signal on the
    // first update.
    view.update(analyzeConfText(kOnePeer).findings);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(key.count(), 1);
    EXPECT_EQ(peer.count(), 1);
    // Feeding identical findings again emits nothing.
    view.update(analyzeConfText(kOnePeer).findings);
    EXPECT_EQ(key.count(), 1);
    EXPECT_EQ(peer.count(), 1);
    // A stray "x" line sets the error and clears the single-peer list, while the private key stays
    // the same, so only two of the three signals fire.
    view.update(analyzeConfText(kOnePeer + "x\n").findings);
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(key.count(), 1);
    EXPECT_EQ(peer.count(), 2);
    EXPECT_EQ(view.singlePeerAllowedIPs(), std::nullopt);
}

TEST(ConfTextTheme, ColoursOfBothAppearances) {
    const ConfTextColorTheme& light = confTextColorTheme(ConfTextAppearance::light);
    const ConfTextColorTheme& dark = confTextColorTheme(ConfTextAppearance::dark);
    // The expected values are RGB integers. Kinds without a colour of their own, such as delimiter
    // below, fall back to the theme's default.
    EXPECT_EQ(light.defaultColor, 0x000000u);
    EXPECT_EQ(dark.defaultColor, 0xFFFFFFu);
    EXPECT_EQ(light.color(ConfSpanKind::section), 0x326D74u);
    EXPECT_EQ(dark.color(ConfSpanKind::key), 0xFC5FA3u);
    EXPECT_EQ(light.color(ConfSpanKind::presharedKey), 0x643820u);
    EXPECT_EQ(dark.color(ConfSpanKind::host), 0x53A5FBu);
    EXPECT_EQ(light.color(ConfSpanKind::port), 0x815F03u);
    EXPECT_EQ(dark.color(ConfSpanKind::keepalive), 0x9686F5u);
    EXPECT_EQ(light.color(ConfSpanKind::comment), 0x536579u);
    EXPECT_EQ(dark.color(ConfSpanKind::error), 0xFF4C4Cu);
    EXPECT_EQ(light.color(ConfSpanKind::delimiter), light.defaultColor);
    EXPECT_EQ(dark.color(ConfSpanKind::delimiter), dark.defaultColor);
    // Counts the filled slots of the light colour map. The total is pinned at 13.
    int entries = 0;
    for (const auto& c : light.colorMap)
        entries += c.has_value() ? 1 : 0;
    EXPECT_EQ(entries, 13);
}

TEST(ConfTextTheme, HexTexts) {
    // Six hex digits are accepted with or without a leading '#', in either case.
    EXPECT_EQ(confTextRgbFromHex("#c41a16"), 0xC41A16u);
    EXPECT_EQ(confTextRgbFromHex("0E0EFF"), 0x0E0EFFu);
    // The three-digit short form, a doubled '#' and a non-hex digit all give nullopt.
    EXPECT_EQ(confTextRgbFromHex("#FFF"), std::nullopt);
    EXPECT_EQ(confTextRgbFromHex("##000000"), std::nullopt);
    EXPECT_EQ(confTextRgbFromHex("#00000G"), std::nullopt);
}

TEST(ConfTextTheme, SpanStyles) {
    using Font = ConfSpanStyle::Font;
    EXPECT_EQ(confSpanStyle(ConfSpanKind::section), (ConfSpanStyle{Font::bold, false}));
    EXPECT_EQ(confSpanStyle(ConfSpanKind::key), (ConfSpanStyle{Font::bold, false}));
    EXPECT_EQ(confSpanStyle(ConfSpanKind::comment), (ConfSpanStyle{Font::italic, false}));
    // Of the kinds checked here, only error sets the second field.
    EXPECT_EQ(confSpanStyle(ConfSpanKind::error), (ConfSpanStyle{Font::regular, true}));
    EXPECT_EQ(confSpanStyle(ConfSpanKind::delimiter), (ConfSpanStyle{Font::regular, false}));
    EXPECT_EQ(confSpanStyle(ConfSpanKind::address), (ConfSpanStyle{Font::regular, false}));
}

} // namespace
