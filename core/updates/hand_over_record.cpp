#include "core/updates/hand_over_record.h"

#include "core/updates/release_version.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zorv::core {

std::optional<HandOverRecord> handOverRecordOf(const QByteArray& bytes)
{
    const QJsonObject record = QJsonDocument::fromJson(bytes.left(handOverRecordLimit)).object();
    HandOverRecord read;
    read.to = record.value(u"to").toString();
    const QJsonValue process = record.value(u"process");
    const double pid = process.toDouble();
    read.process = process.isDouble() && pid >= 1 && pid < 4294967296.0 ? qint64(pid) : -1;
    bool createdRead = false;
    read.created = record.value(u"created").toString().toULongLong(&createdRead);
    const QJsonValue machine = record.value(u"machine");
    const bool machineRead = machine.isUndefined()
        || (machine.isString() && (machine.toString() == QLatin1String("x64") || machine.toString() == QLatin1String("arm64")));
    if (!releaseVersion(read.to) || read.process < 1 || read.process > 4294967295LL || !createdRead || !machineRead)
        return std::nullopt;
    if (!machine.isUndefined())
        read.machine = machine.toString();
    read.temporary = record.value(u"temp").toString();
    return read;
}

} // namespace zorv::core
