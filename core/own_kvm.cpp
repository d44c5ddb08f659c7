#include "core/own_kvm.h"

#include <QJsonObject>
#include <QJsonValue>

namespace zorv::core {

bool OwnKvm::inTheClear() const { return true; }
KvmRead kvmFromJson(const QJsonValue&) { return {}; }
QJsonObject kvmToJson(const OwnKvm&) { return {}; }
bool isKnownKind(const QString&) { return false; }

} // namespace zorv::core
