#include "support/screen_reader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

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

QDBusMessage message(const QString& service, const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage propertyOf(const QString& service, const QString& path, const QString& name)
{
    return message(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                   {accessible, name});
}

// Sends the messages together and waits for every answer, a hundred in flight at a time: on a
// busy machine each answer waits for the program's GUI thread to be given the processor, and
// one wait for a whole batch costs what one wait for a single call did. A message left
// unanswered after 5 s has an empty reply. The test's own windows and clipboard go on
// answering meanwhile.
QList<QDBusMessage> askAll(const QDBusConnection& bus, const QList<QDBusMessage>& messages)
{
    QList<QDBusMessage> replies;
    for (qsizetype first = 0; first < messages.size(); first += 100) {
        QList<QDBusPendingCall> pending;
        for (qsizetype i = first; i < std::min(first + 100, messages.size()); ++i)
            pending.append(bus.asyncCall(messages[i], 5000));
        QEventLoop loop;
        qsizetype left = pending.size();
        std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
        for (const QDBusPendingCall& call : pending) {
            // A watcher of a call already answered still tells of it, from the event loop.
            watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(call));
            QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &loop, [&] {
                if (--left == 0)
                    loop.quit();
            });
        }
        QTimer::singleShot(6000, &loop, &QEventLoop::quit);
        loop.exec();
        for (const QDBusPendingCall& call : pending)
            replies.append(call.isFinished() ? call.reply() : QDBusMessage());
    }
    return replies;
}

QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message)
{
    return askAll(bus, {message}).value(0);
}

QVariant firstOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first();
}

QString textOf(const QDBusMessage& reply)
{
    return firstOf(reply).value<QDBusVariant>().variant().toString();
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
    return open(QDBusConnection::sessionBus());
}

bool ScreenReader::open(const QString& sessionBus)
{
    const QDBusConnection session = QDBusConnection::connectToBus(sessionBus, QStringLiteral("session of ") + sessionBus);
    if (!session.isConnected()) {
        problem = QStringLiteral("the session bus at %1 did not take the connection").arg(sessionBus);
        return false;
    }
    return open(session);
}

bool ScreenReader::open(const QDBusConnection& session)
{
    const QVariant address = firstOf(call(session,
                                          message(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                  QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"))));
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
    const auto programs = referencesIn(firstOf(call(*bus, message(QStringLiteral("org.a11y.atspi.Registry"),
                                                               QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                               accessible, QStringLiteral("GetChildren")))));
    QList<QDBusMessage> owners;
    for (const auto& [service, path] : programs)
        owners.append(message(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                              {service}));
    const QList<QDBusMessage> owned = askAll(*bus, owners);
    std::vector<Node> tree;
    for (qsizetype i = 0; i < programs.size(); ++i)
        if (firstOf(owned.value(i)).toLongLong() == pid)
            tree.push_back(Node{programs[i].first, programs[i].second, 0});
    const std::size_t roots = tree.size();
    read(tree);
    for (std::size_t root = 0; root < roots; ++root)
        gather(tree, root, found);
    return found;
}

bool ScreenReader::Node::showing() const
{
    return (state >> showingBit & 1) && (state >> visibleBit & 1);
}

bool ScreenReader::Node::editable() const
{
    return state >> editableBit & 1;
}

void ScreenReader::read(std::vector<Node>& tree)
{
    // A level of the tree at a time, each level's questions asked together.
    constexpr int asked = 5;
    std::size_t levelStart = 0;
    while (levelStart < tree.size()) {
        const std::size_t levelEnd = tree.size();
        QList<QDBusMessage> questions;
        for (std::size_t i = levelStart; i < levelEnd; ++i) {
            const Node& node = tree[i];
            questions << message(node.service, node.path, accessible, QStringLiteral("GetState"))
                      << propertyOf(node.service, node.path, QStringLiteral("Name"))
                      << propertyOf(node.service, node.path, QStringLiteral("Description"))
                      << message(node.service, node.path, component, QStringLiteral("GetExtents"), {0u})
                      << message(node.service, node.path, accessible, QStringLiteral("GetChildren"));
        }
        const QList<QDBusMessage> answers = askAll(*bus, questions);
        QList<QDBusMessage> texts;
        std::vector<std::size_t> editable;
        for (std::size_t i = levelStart; i < levelEnd; ++i) {
            const qsizetype at = qsizetype(i - levelStart) * asked;
            tree[i].state = stateOf(firstOf(answers.value(at)));
            tree[i].name = textOf(answers.value(at + 1));
            tree[i].description = textOf(answers.value(at + 2));
            tree[i].place = placeOf(firstOf(answers.value(at + 3)));
            const int depth = tree[i].depth;
            // The program and its windows hold the rest; below them, what is hidden hides all
            // it holds.
            if (depth >= 2 && !tree[i].showing())
                continue;
            if (depth >= 2 && tree[i].editable()) {
                editable.push_back(i);
                texts << message(tree[i].service, tree[i].path, QStringLiteral("org.a11y.atspi.Text"),
                                 QStringLiteral("GetText"), {0, -1});
            }
            if (depth >= 80)
                continue;
            for (const auto& [service, path] : referencesIn(firstOf(answers.value(at + 4)))) {
                tree[i].children.push_back(tree.size());
                tree.push_back(Node{service, path, depth + 1});
            }
        }
        const QList<QDBusMessage> held = askAll(*bus, texts);
        for (std::size_t k = 0; k < editable.size(); ++k)
            tree[editable[k]].text = firstOf(held.value(qsizetype(k))).toString();
        levelStart = levelEnd;
    }
}

void ScreenReader::gather(const std::vector<Node>& tree, std::size_t at, QList<Item>& found)
{
    const Node& node = tree[at];
    if (node.depth >= 2 && !node.showing())
        return;
    if (node.depth >= 2 && (!node.name.isEmpty() || node.editable())) {
        Item item;
        item.name = node.name;
        item.description = node.description;
        item.place = node.place;
        item.focused = node.state >> focusedBit & 1;
        item.checked = node.state >> checkedBit & 1;
        item.enabled = node.state >> enabledBit & 1;
        item.editable = node.editable();
        item.text = node.text;
        found.append(item);
    }
    for (const std::size_t child : node.children)
        gather(tree, child, found);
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
