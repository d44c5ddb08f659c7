#include "support/screen_reader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString component = QStringLiteral("org.a11y.atspi.Component");

// The state bits of AT-SPI that matter here.
constexpr int checkedBit = 4;
constexpr int editableBit = 7;
constexpr int enabledBit = 8;
constexpr int focusedBit = 12;
constexpr int showingBit = 25;
constexpr int visibleBit = 30;

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::BlockWithGui, 5000); // the test's own clipboard goes on answering
}

QVariant firstOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first();
}

QString textProperty(const QDBusConnection& bus, const QString& service, const QString& path, const QString& name)
{
    const QVariant value = firstOf(call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {accessible, name}));
    return value.value<QDBusVariant>().variant().toString();
}

// An a(so) list of references: the children of an item.
QList<std::pair<QString, QString>> referencesIn(const QVariant& value)
{
    QList<std::pair<QString, QString>> references;
    if (!value.canConvert<QDBusArgument>())
        return references;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        references.append({service, path.path()});
    }
    argument.endArray();
    return references;
}

quint64 stateOf(const QVariant& value)
{
    const auto words = qdbus_cast<QList<uint>>(value);
    quint64 bits = 0;
    for (int i = 0; i < words.size() && i < 2; ++i)
        bits |= quint64(words[i]) << (32 * i);
    return bits;
}

QRect placeOf(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return {};
    const auto argument = value.value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return {x, y, width, height};
}

void xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000))
        tool.kill();
    tool.waitForFinished();
}

} // namespace

bool ScreenReader::open()
{
    const QVariant address = firstOf(call(QDBusConnection::sessionBus(), QStringLiteral("org.a11y.Bus"),
                                          QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                          QStringLiteral("GetAddress")));
    if (address.toString().isEmpty()) {
        problem = QStringLiteral("no accessibility bus answered on the session bus");
        return false;
    }
    bus = QDBusConnection::connectToBus(address.toString(), QStringLiteral("screen reader"));
    if (!bus->isConnected()) {
        problem = QStringLiteral("the accessibility bus at %1 did not take the connection").arg(address.toString());
        bus.reset();
        return false;
    }
    return true;
}

QList<ScreenReader::Item> ScreenReader::items(qint64 pid)
{
    QList<Item> found;
    if (!bus)
        return found;
    const auto programs = referencesIn(firstOf(call(*bus, QStringLiteral("org.a11y.atspi.Registry"),
                                                    QStringLiteral("/org/a11y/atspi/accessible/root"), accessible,
                                                    QStringLiteral("GetChildren"))));
    for (const auto& [service, path] : programs) {
        const QVariant owner = firstOf(call(*bus, QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("GetConnectionUnixProcessID"), {service}));
        if (owner.toLongLong() == pid)
            walk(service, path, 0, found);
    }
    return found;
}

void ScreenReader::walk(const QString& service, const QString& path, int depth, QList<Item>& found)
{
    if (depth > 80)
        return;
    const quint64 state = stateOf(firstOf(call(*bus, service, path, accessible, QStringLiteral("GetState"))));
    const bool showing = (state >> showingBit & 1) && (state >> visibleBit & 1);
    // The program and its windows hold the rest; below them, what is hidden hides all it holds.
    if (depth >= 2 && !showing)
        return;
    const QString name = textProperty(*bus, service, path, QStringLiteral("Name"));
    const bool editable = state >> editableBit & 1;
    if (depth >= 2 && (!name.isEmpty() || editable)) {
        Item item;
        item.name = name;
        item.description = textProperty(*bus, service, path, QStringLiteral("Description"));
        item.place = placeOf(firstOf(call(*bus, service, path, component, QStringLiteral("GetExtents"), {0u})));
        item.focused = state >> focusedBit & 1;
        item.checked = state >> checkedBit & 1;
        item.enabled = state >> enabledBit & 1;
        item.editable = editable;
        if (editable)
            item.text = firstOf(call(*bus, service, path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"),
                                     {0, -1}))
                            .toString();
        found.append(item);
    }
    for (const auto& [childService, childPath] :
         referencesIn(firstOf(call(*bus, service, path, accessible, QStringLiteral("GetChildren")))))
        walk(childService, childPath, depth + 1, found);
}

std::optional<ScreenReader::Item> ScreenReader::waitFor(qint64 pid, const QRegularExpression& name, int ms)
{
    QElapsedTimer waited;
    waited.start();
    QStringList seen;
    do {
        seen.clear();
        for (const Item& item : items(pid)) {
            if (name.match(item.name).hasMatch() && item.enabled && !item.place.isEmpty())
                return item;
            seen.append(item.name);
        }
        QTest::qWait(50); // the test's own windows and clipboard go on answering
    } while (waited.elapsed() < ms);
    problem = QStringLiteral("no \"%1\" among: %2").arg(name.pattern(), seen.join(QStringLiteral(" | ")));
    return std::nullopt;
}

bool ScreenReader::waitForNone(qint64 pid, const QRegularExpression& name, int ms)
{
    QElapsedTimer waited;
    waited.start();
    do {
        bool any = false;
        for (const Item& item : items(pid))
            any = any || name.match(item.name).hasMatch();
        if (!any)
            return true;
        QTest::qWait(50); // the test's own windows and clipboard go on answering
    } while (waited.elapsed() < ms);
    problem = QStringLiteral("\"%1\" still shows").arg(name.pattern());
    return false;
}

void ScreenReader::click(const Item& item, int times)
{
    const QPoint middle = item.place.center();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
             QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
             QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}
