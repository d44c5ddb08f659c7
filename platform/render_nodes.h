#pragma once

#include <QList>
#include <QString>

namespace zorv::platform {

// Whether this machine offers a graphics card to decode and draw on: a DRM render node
// (renderD*) in the given device folder, /dev/dri by default.
bool hasRenderNodes(const QString& folder = QStringLiteral("/dev/dri"));

// One graphics card as the kernel tells of it: its render node and the device behind it.
struct RenderNode {
    QString node;             // "renderD128"
    QString slot;             // its PCI address, "0000:03:00.0"; empty for a card off PCI
    QString driver;           // the kernel's driver, "amdgpu"
    unsigned vendor = 0;      // the PCI vendor number, 0 when unknown
    bool bootDisplay = false; // the card the firmware showed the start on
    bool drivesScreen = false; // a screen is connected to one of its outputs
};

// The render nodes of the device folder, in the order of their numbers, each with what the
// kernel's folder of DRM devices (/sys/class/drm) says of it.
QList<RenderNode> renderNodes(const QString& devices = QStringLiteral("/dev/dri"),
                              const QString& kernel = QStringLiteral("/sys/class/drm"));

} // namespace zorv::platform
