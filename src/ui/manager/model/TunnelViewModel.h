#pragma once

#include "config/core/TunnelConfiguration.h"
#include "platform/Clock.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// A tunnel's configuration as one text per field, for the detail table and the editor.
class TunnelViewModel {
public:
    enum class InterfaceField {
        name,
        privateKey,
        publicKey,
        generateKeyPair,
        addresses,
        listenPort,
        mtu,
        dns,
        status,
        toggleStatus,
        junkPacketCount,
        junkPacketMinSize,
        junkPacketMaxSize,
        initPacketJunkSize,
        responsePacketJunkSize,
        initPacketMagicHeader,
        responsePacketMagicHeader,
        underloadPacketMagicHeader,
        transportPacketMagicHeader,
        cookieReplyPacketJunkSize,
        transportPacketJunkSize,
        specialJunk1,
        specialJunk2,
        specialJunk3,
        specialJunk4,
        specialJunk5,
        headerProtectionKey,
        contentPaddingAddition,
        rekeyAfterTime,
        rekeyTimeout,
        rejectAfterTime,
        keepaliveTimeout,
        maxHandshakeAttempts,
        randomTrailers,
        disableCookies,
    };
    static constexpr int interfaceFieldCount = 35;
    static QList<InterfaceField> allInterfaceFields();
    static QString label(InterfaceField field);

    enum class PeerField {
        publicKey,
        preSharedKey,
        endpoint,
        persistentKeepAlive,
        allowedIPs,
        rxBytes,
        txBytes,
        lastHandshakeTime,
        excludePrivateIPs,
        deletePeer,
    };
    static constexpr int peerFieldCount = 10;
    static QList<PeerField> allPeerFields();
    static QString label(PeerField field);

    // A saved value, or the localised message of the first failure.
    template <class T> class SaveResult {
    public:
        static SaveResult saved(T value) { return SaveResult(std::in_place_index<0>, std::move(value)); }
        static SaveResult error(QString message) {
            return SaveResult(std::in_place_index<1>, std::move(message));
        }
        bool isSaved() const { return m_value.index() == 0; }
        const T& value() const { return std::get<0>(m_value); }
        const QString& errorMessage() const { return std::get<1>(m_value); }

    private:
        template <std::size_t I, class V>
        SaveResult(std::in_place_index_t<I> i, V&& v) : m_value(i, std::forward<V>(v)) {}
        std::variant<T, QString> m_value;
    };

    struct FieldChange {
        enum class Kind { modified, added, removed };
        Kind kind;
        QString newValue; // only for modified
        friend bool operator==(const FieldChange&, const FieldChange&) = default;
    };
    using InterfaceChanges = QMap<InterfaceField, FieldChange>;
    using PeerChanges = QMap<PeerField, FieldChange>;

    struct Changes {
        InterfaceChanges interfaceChanges;
        QList<QPair<int, PeerChanges>> peerChanges;
        QList<int> peersRemovedIndices;  // descending
        QList<int> peersInsertedIndices; // ascending, after the removals
    };

    class InterfaceData {
    public:
        using Scratchpad = QMap<InterfaceField, QString>;

        // Refreshes an empty scratchpad first; a missing field reads as "".
        QString operator[](InterfaceField field);

        void refreshScratchpad();
        SaveResult<std::pair<QString, InterfaceConfiguration>> save();
        InterfaceChanges applyConfiguration(const InterfaceConfiguration& interface, const QString& name);
        static Scratchpad makeScratchpad(const InterfaceConfiguration& interface, const QString& name);

        Scratchpad scratchpad;
        QSet<InterfaceField> fieldsWithError;
        std::optional<InterfaceConfiguration> validatedConfiguration;
        std::optional<QString> validatedName;
    };

    class PeerData {
    public:
        using Scratchpad = QMap<PeerField, QString>;

        explicit PeerData(int index, const platform::Clock* clock = &platform::Clock::system())
            : index(index), m_clock(clock) {}

        QString operator[](PeerField field);
        // Drops the validated value; an empty text removes the field.
        void setField(PeerField field, const QString& text);

        void refreshScratchpad();
        SaveResult<PeerConfiguration> save();
        void refreshExcludePrivateIPsState();
        void setExcludePrivateIPs(bool on, const QString& dnsText,
                                  const std::optional<QString>& previousDnsText);
        PeerChanges applyConfiguration(const PeerConfiguration& peer);
        Scratchpad makeScratchpad(const PeerConfiguration& peer) const;
        // The validated key, else the key text of the scratchpad when it is one.
        std::optional<PublicKey> currentPublicKey() const;

        static QStringList normalizedRangeTexts(const QStringList& texts);
        static QStringList rewrittenAllowedIPs(const QStringList& allowedIPs, bool on, const QStringList& dns,
                                               const std::optional<QStringList>& previousDns);

        int index;
        Scratchpad scratchpad;
        QSet<PeerField> fieldsWithError;
        std::optional<PeerConfiguration> validatedConfiguration;
        bool shouldAllowExcludePrivateIPsControl = false;
        bool shouldStronglyRecommendDNS = false;
        bool excludePrivateIPsValue = false;
        int numberOfPeers = 0;

    private:
        const platform::Clock* m_clock;
    };

    // The IPv4 space less 0.0.0.0/8, the private blocks and 224.0.0.0/3, as 33 range texts.
    static const QStringList& excludePrivateIPsRanges();
    static const QString& allIPv4Range();

    explicit TunnelViewModel(const std::optional<TunnelConfiguration>& configuration,
                             const platform::Clock* clock = &platform::Clock::system());

    SaveResult<TunnelConfiguration> save();
    Changes applyConfiguration(const TunnelConfiguration& configuration);

    InterfaceData interfaceData;
    std::vector<PeerData> peersData;

private:
    const platform::Clock* m_clock;
};

// "1023 B", "1.00 KiB", "1024.00 KiB", "1.00 MiB", ... (binary units, "." as the separator).
QString formattedByteCount(std::uint64_t count);
// How long ago the handshake was, from the whole seconds between it and `now`.
QString handshakeAgeText(HandshakeTime time, std::chrono::system_clock::time_point now);
QString elapsedTimeText(std::int64_t seconds);

// A list text cut at commas, empty pieces between adjacent commas dropped, pieces trimmed
// (a piece of blanks stays as an empty piece).
QStringList splitListText(const QString& text);
