#include "core/store/machine_ref.h"

#include "core/rules/names.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <optional>

namespace zorv::core {

namespace {

constexpr qsizetype longestScope = 71;
constexpr qsizetype longestMachine = 512;

std::optional<MachineRef> readRef(const QJsonObject& object)
{
    static const QRegularExpression scopeShape(QStringLiteral("\\A(?:pc|server-[0-9a-f]{64})\\z"));
    MachineRef ref{object.value(QLatin1String("scope")).toString(), object.value(QLatin1String("machine")).toString()};
    if (ref.scope.size() > longestScope || !scopeShape.match(ref.scope).hasMatch())
        return std::nullopt;
    if (ref.machine.isEmpty() || ref.machine.size() > longestMachine || !isWholeUtf16(ref.machine)
        || ref.machine == QLatin1String("@source")) {
        return std::nullopt;
    }
    return ref;
}

template <typename List>
bool holds(const List& list, const QString& scope, const QString& machine)
{
    for (const auto& entry : list) {
        if (entry.scope == scope && entry.machine == machine)
            return true;
    }
    return false;
}

} // namespace

QList<MachineRef> readMachineRefs(const QJsonValue& value, int limit)
{
    const QJsonArray array = value.toArray();
    QList<MachineRef> refs;
    for (qsizetype i = 0; i < array.size() && i < limit; ++i) {
        const std::optional<MachineRef> ref = readRef(array.at(i).toObject());
        if (ref && !holds(refs, ref->scope, ref->machine))
            refs.append(*ref);
    }
    return refs;
}

QJsonArray machineRefsJson(const QList<MachineRef>& refs, int count)
{
    QJsonArray array;
    for (qsizetype i = 0; i < refs.size() && i < count; ++i)
        array.append(QJsonObject{{QStringLiteral("scope"), refs[i].scope}, {QStringLiteral("machine"), refs[i].machine}});
    return array;
}

QList<PictureScale> readPictureScales(const QJsonValue& value)
{
    static const QStringList scaleWords{QStringLiteral("50"), QStringLiteral("75"), QStringLiteral("100"),
        QStringLiteral("125"), QStringLiteral("140"), QStringLiteral("200")};
    const QJsonArray array = value.toArray();
    QList<PictureScale> scales;
    for (qsizetype i = 0; i < array.size() && i < pictureScalesHeld; ++i) {
        const QJsonObject object = array.at(i).toObject();
        const std::optional<MachineRef> ref = readRef(object);
        const QJsonValue scale = object.value(QLatin1String("scale"));
        if (!ref || !scale.isString() || !scaleWords.contains(scale.toString()) || holds(scales, ref->scope, ref->machine))
            continue;
        scales.append(PictureScale{ref->scope, ref->machine, scale.toString()});
    }
    return scales;
}

QJsonArray pictureScalesJson(const QList<PictureScale>& scales)
{
    QJsonArray array;
    for (qsizetype i = 0; i < scales.size() && i < pictureScalesHeld; ++i) {
        array.append(QJsonObject{{QStringLiteral("scope"), scales[i].scope},
            {QStringLiteral("machine"), scales[i].machine}, {QStringLiteral("scale"), scales[i].scale}});
    }
    return array;
}

} // namespace zorv::core
