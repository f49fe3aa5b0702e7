/*
 * Keeps the stub's servers on disk as a JSON object whose "servers" array holds each server's id,
 * port and base64 private key. readKeptServers reads the whole file, checks the document and then
 * each entry in order, and stops at the first fault with a reason naming the file and the server.
 * writeKeptServers writes the same shape back, indented.
 */
#include "StubKeptServers.h"

#include "platform/core/Files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

std::optional<std::vector<KeptServer>> readKeptServers(const std::filesystem::path& file,
                                                       std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code error;
        // A file that exists but cannot be opened, or whose existence cannot be checked, is
        // reported as unreadable rather than missing.
        const bool missing = !std::filesystem::exists(file, error) && !error;
        problem = missing ? file.string() + " is missing" : "cannot read " + file.string();
        return std::nullopt;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Each check below returns through this lambda, so the first fault found sets `problem` and
    // ends the read with nothing.
    const auto damaged = [&](const std::string& why) {
        problem = file.string() + " is damaged (" + why + ")";
        return std::nullopt;
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return damaged("not JSON");
    if (!document.isObject() || !document.object().value("servers").isArray())
        return damaged("no list of servers");

    std::vector<KeptServer> servers;
    std::set<std::string> ids;
    std::set<int> ports;
    for (const QJsonValue& value : document.object().value("servers").toArray()) {
        if (!value.isObject())
            return damaged("a server that is not an object");
        const QJsonObject entry = value.toObject();
        const QJsonValue id = entry.value("id");
        if (!id.isString() || id.toString().isEmpty())
            return damaged("a server without an id");
        const std::string name = id.toString().toStdString();
        const QJsonValue port = entry.value("port");
        // Qt holds every JSON number as a double. So 8080 passes, 8080.5 fails the whole-number
        // test, 0 or 70000 fail the range, and a non-number fails isDouble.
        const double number = port.toDouble(0);
        if (!port.isDouble() || number != std::floor(number) || number < 1 || number > 65535)
            return damaged("the port of " + name + " is not a port number from 1 to 65535");
        const QJsonValue key = entry.value("privateKey");
        const std::optional<PrivateKey> privateKey =
            key.isString() ? PrivateKey::fromBase64(key.toString().toStdString()) : std::nullopt;
        if (!privateKey)
            return damaged("the key of " + name + " is not a key");
        // Ids and ports are checked for repeats only once the entry's own fields are valid, so a
        // repeated id with a bad port is reported for its port.
        if (!ids.insert(name).second)
            return damaged(name + " is listed twice");
        if (!ports.insert(static_cast<int>(number)).second)
            return damaged("port " + std::to_string(static_cast<int>(number)) + " is given twice");
        servers.push_back({name, static_cast<int>(number), *privateKey});
    }
    return servers;
}

std::error_code writeKeptServers(const std::filesystem::path& file, const std::vector<KeptServer>& servers) {
    QJsonArray list;
    for (const KeptServer& server : servers)
        list.append(QJsonObject{{"id", QString::fromStdString(server.id)},
                                {"port", server.port},
                                {"privateKey", QString::fromStdString(server.privateKey.base64Key())}});
    const QByteArray text = QJsonDocument(QJsonObject{{"servers", list}}).toJson(QJsonDocument::Indented);
    // Mode 0600 leaves the file to its owner alone, as it holds the servers' private keys.
    return platform::writeFileAtomically(file, std::string_view(text.constData(), text.size()), 0600);
}
