// Reading helpers over device answers that every driver shares.
#include "core/drivers/kvmd/kvmd_answers.h"

#include <QJsonValue>
#include <QSize>
#include <QStringView>

namespace zorv::core {

namespace {

constexpr int largestSide = 16384;
constexpr qint64 mostPixels = 40000000;

} // namespace

QJsonValue jsonAt(const QJsonValue& value, std::initializer_list<QLatin1String> keys)
{
    QJsonValue at = value;
    for (QLatin1String key : keys) {
        if (!at.isObject())
            return QJsonValue(QJsonValue::Null);
        at = at.toObject().value(key);
    }
    return at;
}

bool jsonTruthy(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: return value.toDouble() != 0;
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Array: return !value.toArray().isEmpty();
    case QJsonValue::Object: return !value.toObject().isEmpty();
    default: return false;
    }
}

bool isShowablePictureSize(const QSize& size)
{
    return size.width() >= 1 && size.width() <= largestSide && size.height() >= 1 && size.height() <= largestSide
           && qint64(size.width()) * size.height() <= mostPixels;
}

bool keysHoldPower(QStringView combination)
{
    for (QStringView part : combination.split(QLatin1Char(',')))
        if (part == QLatin1String("Power"))
            return true;
    return false;
}

} // namespace zorv::core
