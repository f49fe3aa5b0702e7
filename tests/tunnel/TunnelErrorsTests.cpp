/*
 * Checks how tunnel statuses and errors turn into debug names and localized alert texts. Expected
 * values are built from the same strings-table lookups (text and localizedFormat), so the tests
 * pin down which key each case picks rather than the wording. Statuses round-trip through their
 * raw integers, provider errors parse only exact raw strings, and system VPN codes map to message
 * keys while other errors pass their own description through. Errors that wrap another combine a
 * title key with one of three messages: a fixed key, the wrapped error's text, or a format filled
 * with a value. The last test checks that each key has its own text and that the format keys keep
 * their placeholders.
 */
#include "platform/Strings.h"
#include "tunnel/TunnelErrors.h"
#include "tunnel/TunnelStatus.h"

#include <gtest/gtest.h>

using platform::localizedFormat;
using platform::localizedString;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;
using platform::vpn::VpnStatus;

namespace {

// Looks a key up in the strings table, so expected values follow the table rather than hard-coded
// wording.
QString text(const char* key) {
    return localizedString(QString::fromLatin1(key));
}

// Rows cover raw values 0 through 6. Each must give a status whose integer is the raw value and
// whose debug name matches the row. The values 7 and -1 sit just past each end and must give an
// empty result.
TEST(TunnelStatusTest, RawValuesRoundTripAndOutsideValuesGiveNothing) {
    const std::pair<int, const char*> rows[] = {{0, "inactive"},     {1, "activating"},  {2, "active"},
                                                {3, "deactivating"}, {4, "reasserting"}, {5, "restarting"},
                                                {6, "waiting"}};
    for (const auto& [raw, name] : rows) {
        const auto status = tunnelStatusFromRaw(raw);
        // ASSERT stops the test before an empty optional is dereferenced on the next lines;
        // streaming the raw value names the failing row.
        ASSERT_TRUE(status) << raw;
        EXPECT_EQ(static_cast<int>(*status), raw);
        EXPECT_EQ(debugDescription(*status), QLatin1String(name));
    }
    EXPECT_FALSE(tunnelStatusFromRaw(7));
    EXPECT_FALSE(tunnelStatusFromRaw(-1));
}

TEST(TunnelStatusTest, SystemStatusDebugTexts) {
    EXPECT_EQ(debugDescription(VpnStatus::invalid), "invalid");
    EXPECT_EQ(debugDescription(VpnStatus::disconnected), "disconnected");
    EXPECT_EQ(debugDescription(VpnStatus::connecting), "connecting");
    EXPECT_EQ(debugDescription(VpnStatus::connected), "connected");
    EXPECT_EQ(debugDescription(VpnStatus::reasserting), "reasserting");
    EXPECT_EQ(debugDescription(VpnStatus::disconnecting), "disconnecting");
    // A value outside the enumerators (9) must still give some non-empty debug text; its exact
    // wording is not pinned.
    EXPECT_FALSE(debugDescription(static_cast<VpnStatus>(9)).isEmpty());
}

TEST(PacketTunnelProviderErrorTest, RawValueMustMatchExactly) {
    const auto dns = PacketTunnelProviderError::fromRawValue(QStringLiteral("dnsResolutionFailure"));
    ASSERT_TRUE(dns);
    EXPECT_EQ(dns->kind(), PacketTunnelProviderError::Kind::dnsResolutionFailure);
    EXPECT_EQ(dns->rawValue(), "dnsResolutionFailure");
    // Each rejected string differs from the valid one only by letter case or a trailing space, or
    // is empty. This shows the match is exact, with no folding or trimming.
    for (const char* bad : {"DNSResolutionFailure", "dnsresolutionfailure", "", "dnsResolutionFailure "})
        EXPECT_FALSE(PacketTunnelProviderError::fromRawValue(QString::fromLatin1(bad))) << bad;
}

TEST(PacketTunnelProviderErrorTest, AlertKeysPerCase) {
    struct Row {
        const char* raw;
        const char* title;
        const char* message;
    };
    // Four of the five cases share the activation-failure title and differ only in message; the
    // DNS resolution failure alone has a title of its own.
    const Row rows[] = {
        {"savedProtocolConfigurationIsInvalid", "alertTunnelActivationFailureTitle",
         "alertTunnelActivationSavedConfigFailureMessage"},
        {"dnsResolutionFailure", "alertTunnelDNSFailureTitle", "alertTunnelDNSFailureMessage"},
        {"couldNotStartBackend", "alertTunnelActivationFailureTitle",
         "alertTunnelActivationBackendFailureMessage"},
        {"couldNotDetermineFileDescriptor", "alertTunnelActivationFailureTitle",
         "alertTunnelActivationFileDescriptorFailureMessage"},
        {"couldNotSetNetworkSettings", "alertTunnelActivationFailureTitle",
         "alertTunnelActivationSetNetworkSettingsMessage"},
    };
    for (const Row& row : rows) {
        const auto error = PacketTunnelProviderError::fromRawValue(QString::fromLatin1(row.raw));
        ASSERT_TRUE(error) << row.raw;
        // The extra parentheses keep the comma inside the braced AlertText from splitting the
        // macro's arguments.
        EXPECT_EQ(error->alertText(), (AlertText{text(row.title), text(row.message)})) << row.raw;
    }
}

TEST(NevpnErrorTextTest, CodesPickKeysAndOtherErrorsShowTheirDescription) {
    const std::pair<VpnErrorCode, const char*> rows[] = {
        {VpnErrorCode::configurationInvalid, "alertSystemErrorMessageTunnelConfigurationInvalid"},
        {VpnErrorCode::configurationDisabled, "alertSystemErrorMessageTunnelConfigurationDisabled"},
        {VpnErrorCode::connectionFailed, "alertSystemErrorMessageTunnelConnectionFailed"},
        {VpnErrorCode::configurationStale, "alertSystemErrorMessageTunnelConfigurationStale"},
        {VpnErrorCode::configurationReadWriteFailed,
         "alertSystemErrorMessageTunnelConfigurationReadWriteFailed"},
        {VpnErrorCode::configurationUnknown, "alertSystemErrorMessageTunnelConfigurationUnknown"},
    };
    // For each code, the error text must be the localized message of its key.
    for (const auto& [code, key] : rows) {
        EXPECT_EQ(nevpnErrorText(VpnError::vpn(code)), text(key)) << key;
        // The comparison above would pass trivially if a key had no text and both sides gave back
        // the key itself, so this also requires a real translation.
        EXPECT_NE(text(key), QLatin1String(key)) << "no text for " << key;
    }
    // Raw codes that match no named case (0 and 7) give an empty string rather than some default
    // message.
    EXPECT_EQ(nevpnErrorText(VpnError::vpnRaw(0)), QString());
    EXPECT_EQ(nevpnErrorText(VpnError::vpnRaw(7)), QString());
    // An error that is not a VPN code shows its own description unchanged.
    EXPECT_EQ(nevpnErrorText(VpnError::other(QStringLiteral("No such file or directory"))),
              "No such file or directory");
}

// The wrapped system error supplies the message: a plain error passes its description through,
// while a VPN code goes through its message key. The modify and remove cases only pin the title.
TEST(TunnelsManagerErrorTest, AlertTexts) {
    const VpnError fileError = VpnError::other(QStringLiteral("Permission denied"));
    EXPECT_EQ(TunnelsManagerError::systemErrorOnAddTunnel(fileError).alertText(),
              (AlertText{text("alertSystemErrorOnAddTunnelTitle"), QStringLiteral("Permission denied")}));
    EXPECT_EQ(
        TunnelsManagerError::systemErrorOnListingTunnels(VpnError::vpn(VpnErrorCode::configurationDisabled))
            .alertText(),
        (AlertText{text("alertSystemErrorOnListingTunnelsTitle"),
                   text("alertSystemErrorMessageTunnelConfigurationDisabled")}));
    EXPECT_EQ(TunnelsManagerError::systemErrorOnModifyTunnel(fileError).alertText().title,
              text("alertSystemErrorOnModifyTunnelTitle"));
    EXPECT_EQ(TunnelsManagerError::systemErrorOnRemoveTunnel(fileError).alertText().title,
              text("alertSystemErrorOnRemoveTunnelTitle"));
    EXPECT_EQ(TunnelsManagerError::tunnelNameEmpty().alertText(),
              (AlertText{text("alertTunnelNameEmptyTitle"), text("alertTunnelNameEmptyMessage")}));
    EXPECT_EQ(TunnelsManagerError::tunnelAlreadyExistsWithThatName().alertText(),
              (AlertText{text("alertTunnelAlreadyExistsWithThatNameTitle"),
                         text("alertTunnelAlreadyExistsWithThatNameMessage")}));
}

TEST(ActivationAttemptErrorTest, SystemErrorCasesFillTheFormat) {
    const VpnError stale = VpnError::vpn(VpnErrorCode::configurationStale);
    // The message is the activation system-error format with its placeholder filled by the wrapped
    // error's own text, here the stale-configuration message.
    const AlertText expected{text("alertTunnelActivationSystemErrorTitle"),
                             localizedFormat(QStringLiteral("alertTunnelActivationSystemErrorMessage (%@)"),
                                             {text("alertSystemErrorMessageTunnelConfigurationStale")})};
    // All four system-error cases must give this same alert, so which step failed does not show in
    // the text.
    for (const auto& error :
         {ActivationAttemptError::startFailed(stale), ActivationAttemptError::saveFailed(stale),
          ActivationAttemptError::reloadFailed(stale), ActivationAttemptError::retriesExhausted(stale)})
        EXPECT_EQ(error.alertText(), expected);
    // Confirms the filled format really embeds the wrapped text. Without this, a format that
    // dropped its argument would make both sides equal and still pass.
    EXPECT_TRUE(expected.message.contains(text("alertSystemErrorMessageTunnelConfigurationStale")));
    EXPECT_EQ(ActivationAttemptError::tunnelIsNotInactive().alertText(),
              (AlertText{text("alertTunnelActivationErrorTunnelIsNotInactiveTitle"),
                         text("alertTunnelActivationErrorTunnelIsNotInactiveMessage")}));
}

TEST(ActivationErrorTest, AlertTexts) {
    const AlertText failure{text("alertTunnelActivationFailureTitle"),
                            text("alertTunnelActivationFailureMessage")};
    // The on-demand flag changes neither alert.
    EXPECT_EQ(ActivationError::failed(true).alertText(), failure);
    EXPECT_EQ(ActivationError::failed(false).alertText(), failure);
    for (bool onDemand : {false, true}) {
        // An extension error shows its title and message exactly as given, with no lookup.
        EXPECT_EQ(
            ActivationError::failedWithExtensionError(QStringLiteral("T"), QStringLiteral("M"), onDemand)
                .alertText(),
            (AlertText{QStringLiteral("T"), QStringLiteral("M")}));
    }
}

TEST(ActivationErrorTest, HandshakeTimeoutSeconds) {
    // Traced rounding: 14.5 gives 15 and 2.5 gives 3, so halves round up; 1.49 gives 1. Anything
    // below 1, such as 0.4, 0 or -3, is raised to 1.
    const std::pair<double, int> rows[] = {{14.5, 15}, {1.49, 1}, {0.2, 1}, {2.5, 3}, {0.5, 1},
                                           {0.4, 1},   {0, 1},    {-3, 1},  {15, 15}};
    for (const auto& [seconds, shown] : rows) {
        EXPECT_EQ(handshakeTimeoutDisplaySeconds(seconds), shown) << seconds;
        const AlertText alert = ActivationError::handshakeTimeout(seconds).alertText();
        EXPECT_EQ(alert.title, text("alertTunnelHandshakeTimeoutTitle"));
        // Each shown value, as text, fills the integer placeholder of the timeout message format.
        EXPECT_EQ(alert.message, localizedFormat(QStringLiteral("alertTunnelHandshakeTimeoutMessage (%d)"),
                                                 {QString::number(shown)}));
    }
    // NaN also shows as 1 second rather than an undefined integer.
    EXPECT_EQ(handshakeTimeoutDisplaySeconds(std::nan("")), 1);
}

} // namespace

namespace {

TEST(ConfParseAppErrorTest, TitleFormatTakesTheErrorText) {
    using Kind = TunnelConfigurationParseError::Kind;
    // The parse error's text ("garbage") fills the title format, and the message stays empty.
    const AlertText invalidLine =
        ConfParseAppError(TunnelConfigurationParseError(Kind::invalidLine, "garbage")).alertText();
    EXPECT_EQ(invalidLine.title,
              localizedFormat(QStringLiteral("macAlertInvalidLine (%@)"), {QStringLiteral("garbage")}));
    EXPECT_TRUE(invalidLine.title.contains("garbage"));
    EXPECT_EQ(invalidLine.message, QString());

    // A missing private key instead takes a fixed title key and a fixed message key.
    const AlertText noKey =
        ConfParseAppError(TunnelConfigurationParseError(Kind::interfaceHasNoPrivateKey)).alertText();
    EXPECT_EQ(noKey, (AlertText{text("alertInvalidInterfaceMessagePrivateKeyRequired"),
                                text("alertInvalidInterfaceMessagePrivateKeyInvalid")}));
}

// Every key the tunnel code uses has a text of its own in the strings table.
TEST(TunnelStringsTest, EveryKeyHasAText) {
    const char* const keys[] = {
        "alertSystemErrorOnListingTunnelsTitle",
        "alertSystemErrorOnAddTunnelTitle",
        "alertSystemErrorOnModifyTunnelTitle",
        "alertSystemErrorOnRemoveTunnelTitle",
        "alertTunnelNameEmptyTitle",
        "alertTunnelNameEmptyMessage",
        "alertTunnelAlreadyExistsWithThatNameTitle",
        "alertTunnelAlreadyExistsWithThatNameMessage",
        "alertTunnelActivationFailureTitle",
        "alertTunnelActivationSavedConfigFailureMessage",
        "alertTunnelDNSFailureTitle",
        "alertTunnelDNSFailureMessage",
        "alertTunnelActivationBackendFailureMessage",
        "alertTunnelActivationFileDescriptorFailureMessage",
        "alertTunnelActivationSetNetworkSettingsMessage",
        "alertSystemErrorMessageTunnelConfigurationInvalid",
        "alertSystemErrorMessageTunnelConfigurationDisabled",
        "alertSystemErrorMessageTunnelConnectionFailed",
        "alertSystemErrorMessageTunnelConfigurationStale",
        "alertSystemErrorMessageTunnelConfigurationReadWriteFailed",
        "alertSystemErrorMessageTunnelConfigurationUnknown",
        "alertTunnelActivationSystemErrorTitle",
        "alertTunnelActivationSystemErrorMessage (%@)",
        "alertTunnelActivationErrorTunnelIsNotInactiveTitle",
        "alertTunnelActivationErrorTunnelIsNotInactiveMessage",
        "alertTunnelActivationFailureMessage",
        "alertTunnelHandshakeTimeoutTitle",
        "alertTunnelHandshakeTimeoutMessage (%d)",
    };
    // Each key must give non-empty text that differs from the key itself.
    for (const char* key : keys) {
        const QString value = text(key);
        EXPECT_FALSE(value.isEmpty()) << key;
        EXPECT_NE(value, QLatin1String(key)) << key;
    }
    // The two format keys must keep their placeholders in the translated text, or localizedFormat
    // would have nowhere to put its argument.
    EXPECT_TRUE(text("alertTunnelActivationSystemErrorMessage (%@)").contains("%@"));
    EXPECT_TRUE(text("alertTunnelHandshakeTimeoutMessage (%d)").contains("%d"));
}

} // namespace
