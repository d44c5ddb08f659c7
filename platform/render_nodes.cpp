#include "platform/render_nodes.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace zorv::platform {

namespace {

QByteArray firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine(256).trimmed();
}

} // namespace

bool hasRenderNodes(const QString& folder)
{
    return !QDir(folder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

QList<RenderNode> renderNodes(const QString& devices, const QString& kernel)
{
    QStringList names = QDir(devices).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    const auto number = [](const QString& name) { return QStringView(name).sliced(7).toUInt(); };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return number(a) < number(b); });
    QList<RenderNode> nodes;
    for (const QString& name : names) {
        RenderNode node;
        node.node = name;
        const QString device = kernel + u'/' + name + QStringLiteral("/device/");
        QFile uevent(device + QStringLiteral("uevent"));
        if (uevent.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : uevent.read(4096).split('\n')) {
                if (line.startsWith("DRIVER="))
                    node.driver = QString::fromUtf8(line.mid(7));
                else if (line.startsWith("PCI_SLOT_NAME="))
                    node.slot = QString::fromUtf8(line.mid(14));
            }
        }
        bool read = false;
        const unsigned vendor = firstLine(device + QStringLiteral("vendor")).toUInt(&read, 16);
        node.vendor = read ? vendor : 0;
        node.bootDisplay = firstLine(device + QStringLiteral("boot_vga")) == "1";
        // Its outputs are named from its primary node: card0-HDMI-A-1 beside card0.
        for (const QString& primary : QDir(device + QStringLiteral("drm")).entryList({QStringLiteral("card*")}, QDir::Dirs))
            for (const QString& output : QDir(kernel).entryList({primary + QStringLiteral("-*")}, QDir::Dirs | QDir::System))
                node.drivesScreen = node.drivesScreen
                    || firstLine(kernel + u'/' + output + QStringLiteral("/status")) == "connected";
        nodes.append(node);
    }
    return nodes;
}

} // namespace zorv::platform
