#include "core/localwall/discovery.h"

#include "core/rules/kvm_address.h"

#include <QNetworkInterface>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace zorv::core {

namespace {

constexpr int mostAtOnce = 16;
constexpr int mostTargets = 4096;
constexpr int confirmAbove = 256;

std::atomic<Discovery*> searchSlot{nullptr};

base::Error invalid(const QString& text)
{
    return base::Error(QStringLiteral("invalid"), text);
}

base::Error tooManyError()
{
    return invalid(QStringLiteral("A search can include at most %1 addresses. Choose a smaller range.").arg(mostTargets));
}

// Which private block an address lies in: 1 10/8, 2 172.16/12, 3 192.168/16, 4 169.254/16; 0 none.
int blockOf(quint32 address)
{
    if ((address >> 24) == 10)
        return 1;
    if ((address >> 20) == ((172u << 4) | 1u))
        return 2;
    if ((address >> 16) == ((192u << 8) | 168u))
        return 3;
    if ((address >> 16) == ((169u << 8) | 254u))
        return 4;
    return 0;
}

std::optional<quint32> dottedAddress(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(u'0')))
            return std::nullopt;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        const int byte = part.toInt();
        if (byte > 255)
            return std::nullopt;
        value = (value << 8) | quint32(byte);
    }
    return value;
}

QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4").arg(address >> 24).arg(address >> 16 & 255).arg(address >> 8 & 255).arg(address & 255);
}

// The targets of a scope, each address once.
class Scope {
public:
    std::optional<base::Error> add(const QUrl& address, bool schemeGuessed)
    {
        const QString key = address.toString(QUrl::FullyEncoded);
        if (const auto at = indexes.constFind(key); at != indexes.constEnd()) {
            targets[*at].schemeGuessed = targets[*at].schemeGuessed && schemeGuessed;
            return std::nullopt;
        }
        if (targets.size() >= mostTargets)
            return tooManyError();
        indexes.insert(key, int(targets.size()));
        targets.append({address, schemeGuessed});
        return std::nullopt;
    }
    std::optional<base::Error> addRange(quint32 first, quint32 last)
    {
        if (last < first)
            return invalid(QStringLiteral("The first address must come before the last address."));
        if (blockOf(first) == 0 || blockOf(first) != blockOf(last))
            return invalid(QStringLiteral("Search only private IPv4 or link-local addresses on networks you can access."));
        if (quint64(last) - first + 1 > quint64(mostTargets))
            return tooManyError();
        for (quint64 address = first; address <= last; ++address) {
            QUrl url;
            url.setScheme(QStringLiteral("https"));
            url.setHost(dotted(quint32(address)));
            if (std::optional<base::Error> failed = add(url, true))
                return failed;
        }
        return std::nullopt;
    }

    QList<Discovery::Target> targets;

private:
    QHash<QString, int> indexes;
};

std::optional<base::Error> readEntry(Scope& scope, const QString& typed)
{
    const QString entry = typed.trimmed();
    if (entry.isEmpty())
        return std::nullopt;
    if (entry.size() > 255)
        return invalid(QStringLiteral("A search address is too long."));
    if (!entry.contains(u"://") && entry.contains(u'/')) {
        const QStringList parts = entry.split(u'/');
        const bool digits = parts.size() == 2 && !parts.at(1).isEmpty() && parts.at(1).size() <= 2
            && std::all_of(parts.at(1).begin(), parts.at(1).end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!digits)
            return invalid(QStringLiteral("Enter a network as an IPv4 address and prefix, for example 192.168.1.0/24."));
        const std::optional<quint32> address = dottedAddress(parts.at(0));
        const int prefix = parts.at(1).toInt();
        if (!address || prefix > 32)
            return invalid(QStringLiteral("Enter a valid IPv4 address and a prefix from 20 to 32."));
        if (prefix < 20)
            return invalid(QStringLiteral("Choose a /20 or smaller network, with at most 4096 addresses."));
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        quint32 first = *address & mask;
        quint32 last = *address | ~mask;
        if (prefix <= 30) {
            ++first;
            --last;
        }
        return scope.addRange(first, last);
    }
    if (!entry.contains(u"://") && entry.contains(u'-')) {
        const QStringList parts = entry.split(u'-');
        const std::optional<quint32> first = parts.size() == 2 ? dottedAddress(parts.at(0).trimmed()) : std::nullopt;
        const std::optional<quint32> last = parts.size() == 2 ? dottedAddress(parts.at(1).trimmed()) : std::nullopt;
        if (!first || !last)
            return invalid(QStringLiteral("Enter two complete IPv4 addresses, for example 192.168.1.20-192.168.1.40."));
        return scope.addRange(*first, *last);
    }
    const base::Result<QUrl> read = parseAddress(entry);
    if (!read)
        return read.error();
    const std::optional<quint32> host = dottedAddress(read.value().host(QUrl::FullyDecoded));
    if (!host || blockOf(*host) == 0)
        return invalid(QStringLiteral(
            "Enter a numeric private IPv4 or link-local address. Host names and IPv6 are not supported yet."));
    return scope.add(read.value(), !entry.contains(u"://"));
}

} // namespace

Discovery::Discovery(QObject* parent)
    : QObject(parent)
{
    prober = [](const QUrl& address, QObject* holder, std::function<void(KvmProbe::Found)> answer) {
        auto* probe = new KvmProbe(1500, 1500, 3000, 1500, holder);
        probe->ask(address, std::move(answer));
    };
}

Discovery::~Discovery()
{
    running = false;
    ++generation;
    inFlight.clear();
    context.reset();
    Discovery* self = this;
    searchSlot.compare_exchange_strong(self, nullptr);
}

QList<Discovery::Network> Discovery::localNetworks()
{
    QList<Network> rows;
    QSet<QString> keys;
    for (const QNetworkInterface& face : QNetworkInterface::allInterfaces()) {
        const auto flags = face.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : face.addressEntries()) {
            const QHostAddress ip = entry.ip();
            const int prefix = entry.prefixLength();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || prefix < 0 || prefix > 32
                || blockOf(ip.toIPv4Address()) == 0)
                continue;
            const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
            const QString cidr = dotted(ip.toIPv4Address() & mask) + u'/' + QString::number(prefix);
            const QString key = face.name() + u'\n' + cidr;
            if (keys.contains(key))
                continue;
            keys.insert(key);
            const qint64 all = qint64(1) << (32 - prefix);
            rows.append({face.name(), face.humanReadableName().isEmpty() ? face.name() : face.humanReadableName(),
                ip.toString(), cidr, prefix, prefix < 31 ? all - 2 : all});
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Network& a, const Network& b) {
        return a.label != b.label ? a.label < b.label : a.cidr < b.cidr;
    });
    return rows;
}

base::Result<QList<Discovery::Target>> Discovery::parseScope(const QStringList& entries)
{
    Scope scope;
    for (const QString& entry : entries) {
        if (std::optional<base::Error> failed = readEntry(scope, entry))
            return *failed;
    }
    if (scope.targets.isEmpty())
        return invalid(QStringLiteral("Choose a network or enter an address range to search."));
    return scope.targets;
}

base::Result<Discovery::Plan> Discovery::checkScope(const QStringList& entries)
{
    const base::Result<QList<Target>> read = parseScope(entries);
    if (!read)
        return read.error();
    const int count = int(read.value().size());
    return Plan{count, count > confirmAbove};
}

std::optional<base::Error> Discovery::start(const QStringList& entries, bool confirmed)
{
    if (running)
        return base::Error("busy", "A search is already running. Stop it before starting another.");
    base::Result<QList<Target>> read = parseScope(entries);
    if (!read)
        return read.error();
    if (read.value().size() > confirmAbove && !confirmed)
        return base::Error("confirmation_required",
            "This search includes more than 256 addresses. Confirm the range to continue.");
    Discovery* none = nullptr;
    if (!searchSlot.compare_exchange_strong(none, this))
        return base::Error("busy", "A search is already running in another window. Stop it there before starting another.");
    targets = std::move(read.value());
    next = 0;
    completed = 0;
    inFlight.clear();
    context = std::make_unique<QObject>();
    running = true;
    const quint64 asked = ++generation;
    QTimer::singleShot(0, this, [this, asked] {
        if (!running || asked != generation)
            return;
        Q_EMIT progress(0, int(targets.size()));
        askMore(asked);
    });
    return std::nullopt;
}

void Discovery::askMore(quint64 asked)
{
    while (running && asked == generation && inFlight.size() < mostAtOnce && next < targets.size()) {
        const int index = next++;
        ask(index, targets.at(index).address);
    }
}

void Discovery::ask(int index, const QUrl& address)
{
    auto* holder = new QObject(context.get());
    inFlight.insert(index, holder);
    const quint64 asked = generation;
    prober(address, holder,
        [self = QPointer<Discovery>(this), held = QPointer<QObject>(holder), asked, index, address](KvmProbe::Found found) {
            if (!self || !held)
                return;
            QTimer::singleShot(0, self.data(), [self, held, asked, index, address, found] {
                if (self && held)
                    self->answered(asked, index, held.data(), address, found);
            });
        });
}

void Discovery::answered(quint64 asked, int index, QObject* holder, const QUrl& address, const KvmProbe::Found& answer)
{
    if (!running || asked != generation || inFlight.value(index) != holder)
        return;
    inFlight.remove(index);
    holder->deleteLater();
    if (answer.family == 5) {
        end();
        QPointer<Discovery> self(this);
        const quint64 ended = generation;
        Q_EMIT problem(QStringLiteral("This copy of Zorv is damaged and speaks to nothing over HTTPS: install Zorv anew."));
        if (self && !running && generation == ended)
            Q_EMIT finished(false);
        return;
    }
    if (answer.family > 2 && targets.at(index).schemeGuessed && address.scheme() == u"https") {
        QUrl plain = address;
        plain.setScheme(QStringLiteral("http"));
        return ask(index, plain);
    }
    ++completed;
    QPointer<Discovery> self(this);
    if (answer.family <= 2) {
        Q_EMIT found(Device{address, answer.family, answer.certificate, answer.onWindowsWord});
        if (!self || !running || generation != asked)
            return;
    }
    Q_EMIT progress(completed, int(targets.size()));
    if (!self || !running || generation != asked)
        return;
    if (completed == targets.size()) {
        end();
        Q_EMIT finished(false);
        return;
    }
    askMore(asked);
}

void Discovery::end()
{
    running = false;
    ++generation;
    inFlight.clear();
    context.reset();
    Discovery* self = this;
    searchSlot.compare_exchange_strong(self, nullptr);
}

void Discovery::stop()
{
    if (!running)
        return;
    end();
    Q_EMIT finished(true);
}

} // namespace zorv::core
