#include "platform/secret_service.h"

#include "base/wipe.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

namespace zorv::platform {

namespace {

constexpr const char* serviceName = "org.freedesktop.secrets";

// The schema of this program's items. The schema's name goes into every item as the
// "xdg:schema" attribute, which sets them apart from other programs' items.
const SecretSchema* schema()
{
    static const SecretSchema made = [] {
        SecretSchema s{};
        s.name = "zorv.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &made;
}

// Cancels the libsecret and GDBus calls of one operation once secretServiceWaitSeconds have
// passed. libsecret's own waits have no bound of their own: D-Bus activation of a service
// that never comes up, or a prompt shown to nobody, would hold the caller for minutes.
class Deadline {
public:
    Deadline() : stop(g_cancellable_new())
    {
        watcher = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!woken.wait_for(lock, std::chrono::seconds(secretServiceWaitSeconds), [this] { return over; }))
                g_cancellable_cancel(stop);
        });
    }

    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            over = true;
        }
        woken.notify_one();
        watcher.join();
        g_object_unref(stop);
    }

    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return stop; }
    bool passed() const { return g_cancellable_is_cancelled(stop); }

    int millisecondsLeft() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            started + std::chrono::seconds(secretServiceWaitSeconds) - std::chrono::steady_clock::now());
        return int(qMax<qint64>(1, left.count()));
    }

private:
    GCancellable* stop;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable woken;
    bool over = false;
    std::thread watcher;
};

// Words for a failed call; takes the error. A call cut short by the deadline says so rather
// than repeating GLib's "Operation was cancelled".
QString reasonOf(GError* error, const Deadline& deadline)
{
    QString reason;
    if (deadline.passed())
        reason = QStringLiteral("the Secret Service did not answer within %1 seconds").arg(secretServiceWaitSeconds);
    else if (error) {
        g_dbus_error_strip_remote_error(error);
        reason = QString::fromUtf8(error->message);
    } else
        reason = QStringLiteral("the Secret Service gave no reason");
    g_clear_error(&error);
    return reason;
}

SecretCall failed(QString reason)
{
    return {SecretCall::Outcome::Failed, std::move(reason)};
}

// GLib, finding no bus address, would run dbus-launch to start a bus of its own whenever an X
// display is set; a secret store has no business starting one. So the address is looked for
// here first, where GLib would find it.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat found {};
    const QByteArray path = runtime + "/bus";
    return ::stat(path.constData(), &found) == 0 && S_ISSOCK(found.st_mode);
}

// Whether the bus has the service running, or knows how to start it (D-Bus activation).
// Asking first turns "no service here" into a prompt failure instead of a call that waits
// for a name nobody will take.
bool serviceOffered(GDBusConnection* bus, const Deadline& deadline, GError** error)
{
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", serviceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, deadline.millisecondsLeft(), deadline.cancellable(), error);
    if (!owned)
        return false;
    gboolean running = FALSE;
    g_variant_get(owned, "(b)", &running);
    g_variant_unref(owned);
    if (running)
        return true;

    GVariant* startable = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
        deadline.millisecondsLeft(), deadline.cancellable(), error);
    if (!startable)
        return false;
    const gchar** names = nullptr;
    g_variant_get(startable, "(^a&s)", &names);
    bool known = false;
    for (const gchar** name = names; name && *name && !known; ++name)
        known = std::strcmp(*name, serviceName) == 0;
    g_free(names);
    g_variant_unref(startable);
    return known;
}

// The Secret Service proxy (a new reference), or the reason it cannot be reached.
SecretService* reachService(const Deadline& deadline, QString& reason)
{
    if (!sessionBusKnown()) {
        reason = QStringLiteral("no D-Bus session bus is reachable, so there is no Secret Service");
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
        reason = reasonOf(error, deadline);
        return nullptr;
    }
    // GLib's shared session connection ends the whole process when the bus goes away; the
    // program should only lose its secrets then. libsecret uses this same shared connection.
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    SecretService* service = nullptr;
    if (!serviceOffered(bus, deadline, &error)) {
        reason = error || deadline.passed() ? reasonOf(error, deadline)
                                            : QStringLiteral("no Secret Service is running on the session bus");
    } else {
        service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
        if (!service)
            reason = reasonOf(error, deadline);
    }
    g_object_unref(bus);
    return service;
}

GHashTable* targetAttributes(const QString& target)
{
    const QByteArray text = target.toUtf8();
    return secret_attributes_build(schema(), "target", text.constData(), nullptr);
}

// A private copy of the bytes to store, remembered with its length so that it can be zeroed
// when libsecret releases the value, whenever that is.
struct StoredCopy {
    gsize length;
    char bytes[1];
};

void wipeStoredCopy(gpointer data)
{
    auto* copy = reinterpret_cast<StoredCopy*>(static_cast<char*>(data) - offsetof(StoredCopy, bytes));
    base::wipe(copy->bytes, qint64(copy->length));
    g_free(copy);
}

SecretValue* privateValue(const QByteArray& bytes)
{
    const gsize length = gsize(bytes.size());
    auto* copy = static_cast<StoredCopy*>(g_malloc0(offsetof(StoredCopy, bytes) + length + 1));
    copy->length = length;
    std::memcpy(copy->bytes, bytes.constData(), length);
    return secret_value_new_full(copy->bytes, gssize(length), "application/octet-stream", wipeStoredCopy);
}

// The item's "target" attribute; empty when it has none.
QString targetOf(SecretItem* item)
{
    QString target;
    if (GHashTable* itemAttributes = secret_item_get_attributes(item)) {
        if (const auto* text = static_cast<const gchar*>(g_hash_table_lookup(itemAttributes, "target")))
            target = QString::fromUtf8(text);
        g_hash_table_unref(itemAttributes);
    }
    return target;
}

// The "target" attributes of the items that begin with prefix, compared without regard to case.
QStringList targetsWithPrefix(GList* items, const QString& prefix)
{
    QStringList targets;
    for (GList* at = items; at; at = at->next) {
        const QString target = targetOf(SECRET_ITEM(at->data));
        if (!target.isEmpty() && target.startsWith(prefix, Qt::CaseInsensitive))
            targets.append(target);
    }
    return targets;
}

// Reaches the service and makes one call on it, all within one deadline.
template <typename Call>
SecretCall onService(Call call)
{
    Deadline deadline;
    QString reason;
    SecretService* service = reachService(deadline, reason);
    if (!service)
        return failed(reason);
    SecretCall done = call(service, deadline);
    g_object_unref(service);
    return done;
}

// What a call that found nothing means: nothing there, unless it failed or ran out of time.
SecretCall absentOrFailed(GError* error, const Deadline& deadline)
{
    if (error || deadline.passed())
        return failed(reasonOf(error, deadline));
    return {SecretCall::Outcome::NotFound, {}};
}

} // namespace

SecretCall writeSecret(const QString& target, const QByteArray& bytes)
{
    return onService([&](SecretService* service, const Deadline& deadline) -> SecretCall {
        SecretValue* value = privateValue(bytes);
        GHashTable* attributes = targetAttributes(target);
        const QByteArray label = target.toUtf8();
        GError* error = nullptr;
        const gboolean stored = secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT,
            label.constData(), value, deadline.cancellable(), &error);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (!stored)
            return failed(reasonOf(error, deadline));
        return {};
    });
}

SecretCall readSecret(const QString& target, qint64 limit, QByteArray& bytes)
{
    bytes.clear();
    return onService([&](SecretService* service, const Deadline& deadline) -> SecretCall {
        GHashTable* attributes = targetAttributes(target);
        GError* error = nullptr;
        SecretValue* value = secret_service_lookup_sync(service, schema(), attributes, deadline.cancellable(), &error);
        g_hash_table_unref(attributes);
        if (!value)
            return absentOrFailed(error, deadline);
        gsize length = 0;
        // The value is ours alone; its bytes are zeroed here before libsecret frees them.
        auto* data = const_cast<gchar*>(secret_value_get(value, &length));
        bytes = base::takeWiped(data, qint64(length), limit);
        secret_value_unref(value);
        return {};
    });
}

SecretCall deleteSecret(const QString& target)
{
    return onService([&](SecretService* service, const Deadline& deadline) -> SecretCall {
        GHashTable* attributes = targetAttributes(target);
        GError* error = nullptr;
        const gboolean deleted = secret_service_clear_sync(service, schema(), attributes, deadline.cancellable(), &error);
        g_hash_table_unref(attributes);
        if (!deleted)
            return absentOrFailed(error, deadline);
        return {};
    });
}

SecretCall listSecrets(const QString& prefix, QStringList& targets)
{
    targets.clear();
    return onService([&](SecretService* service, const Deadline& deadline) -> SecretCall {
        // No attribute but the schema's own: every item of this program's kind.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        GError* error = nullptr;
        GList* items = secret_service_search_sync(service, schema(), attributes,
            SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), deadline.cancellable(), &error);
        g_hash_table_unref(attributes);
        if (error) {
            g_list_free_full(items, g_object_unref);
            return failed(reasonOf(error, deadline));
        }
        targets = targetsWithPrefix(items, prefix);
        g_list_free_full(items, g_object_unref);
        return {};
    });
}

SecretCall readSecrets(const QString& prefix, qint64 limit, QList<std::pair<QString, QByteArray>>& found)
{
    found.clear();
    return onService([&](SecretService* service, const Deadline& deadline) -> SecretCall {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        GError* error = nullptr;
        // One GetSecrets call for all the items found, rather than one call per item.
        GList* items = secret_service_search_sync(service, schema(), attributes,
            SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
            deadline.cancellable(), &error);
        g_hash_table_unref(attributes);
        QSet<QString> seen;
        for (GList* at = items; at; at = at->next) {
            SecretItem* item = SECRET_ITEM(at->data);
            SecretValue* value = secret_item_get_secret(item);
            const QString target = targetOf(item);
            if (!value)
                continue;
            gsize length = 0;
            // The items and their values are ours alone; every secret is zeroed here, taken or
            // not, before libsecret frees it.
            auto* data = const_cast<gchar*>(secret_value_get(value, &length));
            QByteArray bytes = base::takeWiped(data, qint64(length), limit);
            secret_value_unref(value);
            if (!error && target.startsWith(prefix) && !seen.contains(target)) {
                seen.insert(target);
                found.append({target, std::move(bytes)});
            } else
                base::wipe(bytes);
        }
        g_list_free_full(items, g_object_unref);
        if (error)
            return failed(reasonOf(error, deadline));
        return {};
    });
}

} // namespace zorv::platform
