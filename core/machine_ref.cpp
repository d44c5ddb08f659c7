#include "core/machine_ref.h"

#include <QJsonArray>
#include <QJsonValue>

namespace zorv::core {

QList<MachineRef> readMachineRefs(const QJsonValue&, int) { return {}; }
QJsonArray machineRefsJson(const QList<MachineRef>&, int) { return {}; }
QList<PictureScale> readPictureScales(const QJsonValue&) { return {}; }
QJsonArray pictureScalesJson(const QList<PictureScale>&) { return {}; }

} // namespace zorv::core
