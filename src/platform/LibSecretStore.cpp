/*
 * Keeps generic passwords in the Secret Service through libsecret's synchronous calls. connect()
 * first asks the session bus for the service without Qt, then opens a session and checks it with a
 * search before handing out a store. Every later call goes through that one SecretService object.
 * Each operation builds an Attributes table and passes it to a helper, which calls libsecret, logs
 * any GError and reduces the answer to a value, a list or a flag. add() gives each item a random
 * UUID reference, which later finds or removes that item alone.
 */
#include "platform/LibSecretStore.h"

#include "platform/core/SystemLog.h"

#include <QUuid>
#include <cstring>
#include <map>
#include <string>

// glib names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace platform {

namespace {

// Built once, on the first call. With no flags, libsecret matches items by this schema name as
// well as by attributes, so items stored under other schemas are not found. The null entry ends
// the attribute list.
const SecretSchema* schema() {
    static const SecretSchema value = {"com.vektamor.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"reference", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Attribute table whose strings stay alive as long as the object.
class Attributes {
public:
    Attributes& set(const char* name, const QString& value) {
        m_values[name] = value.toStdString();
        return *this;
    }
    Attributes& set(const char* name, const QByteArray& value) {
        m_values[name] = value.toStdString();
        return *this;
    }
    // The table is built on the first call from the strings held at that moment, and a later set()
    // is not added to it. The table owns neither keys nor values, which point into m_values, so it
    // is only valid while this object lives.
    GHashTable* table() {
        if (!m_table) {
            m_table = g_hash_table_new(g_str_hash, g_str_equal);
            for (auto& [name, value] : m_values)
                g_hash_table_insert(m_table, const_cast<char*>(name.c_str()),
                                    const_cast<char*>(value.c_str()));
        }
        return m_table;
    }
    ~Attributes() {
        if (m_table)
            g_hash_table_unref(m_table);
    }

private:
    std::map<std::string, std::string> m_values;
    GHashTable* m_table = nullptr;
};

// Without an account the attributes match every account of the service.
Attributes serviceAttributes(const QString& service, const std::optional<QString>& account) {
    Attributes attributes;
    attributes.set("service", service);
    if (account)
        attributes.set("account", *account);
    return attributes;
}

// Logs the failure (never a secret: only what the service said) and frees it.
void logFailure(const char* operation, GError* error) {
    std::string message = std::string("Secret Service: ") + operation + " failed";
    if (error) {
        message += ": ";
        message += error->message;
        g_error_free(error);
    }
    systemLog().write(LogLevel::error, message);
}

// A failed call is logged; both a failure and a missing item give nothing, so callers cannot tell
// them apart.
std::optional<QByteArray> lookup(SecretService* service, Attributes attributes) {
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(service, schema(), attributes.table(), nullptr, &error);
    if (error) {
        logFailure("lookup", error);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to the SecretValue, so they are copied before it is released.
    QByteArray secret(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return secret;
}

// The "reference" attribute of each matching item; nothing when the search failed.
std::optional<QList<QByteArray>> searchReferences(SecretService* service, Attributes attributes) {
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(service, schema(), attributes.table(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        logFailure("search", error);
        return std::nullopt;
    }
    QList<QByteArray> references;
    // An empty list means the search worked and found no items; items without a reference are left
    // out.
    for (GList* node = items; node != nullptr; node = node->next) {
        GHashTable* found = secret_item_get_attributes(SECRET_ITEM(node->data));
        if (!found)
            continue;
        if (auto* reference = static_cast<const char*>(g_hash_table_lookup(found, "reference")))
            references.append(QByteArray(reference));
        g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    return references;
}

bool clear(SecretService* service, Attributes attributes) {
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_sync(service, schema(), attributes.table(), nullptr, &error);
    if (error) {
        logFailure("removal", error);
        return false;
    }
    // TRUE only when at least one item was removed, so clearing an absent reference gives false.
    return removed;
}

// References are the UUID texts this store generates; anything else names no item.
bool isReference(const QByteArray& reference) {
    // QUuid also parses the braced 38-character form; the length check keeps only the 36-character
    // braceless form that add() stores.
    return !QUuid::fromString(QLatin1String(reference)).isNull() && reference.size() == 36;
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// A method of the session bus itself; nothing when it did not answer in time.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply) {
    GError* error = nullptr;
    // Waits at most 2000 ms; any error is dropped and yields null, which callers take as no
    // answer.
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", method, parameters, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_clear_error(&error);
    return answer;
}

// Whether a Secret Service runs on the session bus or the bus can start one. Asked through the
// bus connection libsecret shares, and free of Qt, so that it may run before the application
// object exists and on any thread.
bool secretServiceOnBus() {
    GError* error = nullptr;
    // The shared session connection comes back with a reference of its own, released at the end.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus)
        return false;
    bool found = false;
    if (GVariant* owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName),
                                 G_VARIANT_TYPE("(b)"))) {
        gboolean hasOwner = FALSE;
        g_variant_get(owned, "(b)", &hasOwner);
        found = hasOwner;
        g_variant_unref(owned);
    }
    // Asked only when no one owns the name; the loop stops at the first match.
    if (!found) {
        if (GVariant* names = askBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
            GVariant* list = g_variant_get_child_value(names, 0);
            const gsize count = g_variant_n_children(list);
            for (gsize i = 0; i < count && !found; ++i) {
                const char* name = nullptr;
                g_variant_get_child(list, i, "&s", &name);
                found = name && std::strcmp(name, kSecretServiceName) == 0;
            }
            g_variant_unref(list);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return found;
}

} // namespace

std::unique_ptr<LibSecretStore> LibSecretStore::connect() {
    // Without a service on the bus, libsecret is never called.
    if (!secretServiceOnBus())
        return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error || !service) {
        logFailure("connection", error);
        if (service)
            g_object_unref(service);
        return nullptr;
    }
    // Every call goes through this service and the session opened with it: a program that
    // connects on another thread finds the keyring's session ready on its own.
    std::unique_ptr<LibSecretStore> store(new LibSecretStore(service));
    // A search proves the service answers, without touching any item.
    Attributes probe;
    probe.set("service", QStringLiteral("vektamor.probe"));
    // On failure the store is dropped, and its destructor releases the service.
    if (!searchReferences(service, std::move(probe)))
        return nullptr;
    return store;
}

LibSecretStore::LibSecretStore(SecretService* service) : m_service(service) {}

LibSecretStore::~LibSecretStore() {
    g_object_unref(m_service);
}

std::optional<QByteArray> LibSecretStore::find(const QString& service,
                                               const std::optional<QString>& account) {
    return lookup(m_service, serviceAttributes(service, account));
}

bool LibSecretStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    const auto existing = searchReferences(m_service, serviceAttributes(service, account));
    // Refused when the search failed or found an item for this service and account; a failed store
    // is logged and also gives false.
    if (!existing || !existing->isEmpty())
        return false;
    Attributes attributes = serviceAttributes(service, account);
    attributes.set("reference", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    // The item's label, for example service "mail" and account "user1" give "mail (user1)".
    const QByteArray label = (service + QStringLiteral(" (") + account + QStringLiteral(")")).toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(m_service, schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                                      label.constData(), value, nullptr, &error);
    secret_value_unref(value);
    if (error) {
        logFailure("store", error);
        return false;
    }
    return stored;
}

bool LibSecretStore::removeAll(const QString& service, const std::optional<QString>& account) {
    GError* error = nullptr;
    Attributes attributes = serviceAttributes(service, account);
    // Its result is ignored, so this returns true whenever no error came, even when nothing
    // matched.
    secret_service_clear_sync(m_service, schema(), attributes.table(), nullptr, &error);
    if (error) {
        logFailure("removal", error);
        return false;
    }
    return true;
}

std::optional<QList<QByteArray>> LibSecretStore::references(const QString& service) {
    return searchReferences(m_service, serviceAttributes(service, std::nullopt));
}

std::optional<QByteArray> LibSecretStore::findByReference(const QByteArray& reference) {
    // Anything not in the generated form is turned away before the service is asked.
    if (!isReference(reference))
        return std::nullopt;
    Attributes attributes;
    attributes.set("reference", reference);
    return lookup(m_service, std::move(attributes));
}

bool LibSecretStore::removeByReference(const QByteArray& reference) {
    if (!isReference(reference))
        return false;
    Attributes attributes;
    attributes.set("reference", reference);
    return clear(m_service, std::move(attributes));
}

} // namespace platform
