// Reading helpers over device answers that every driver shares.
#include "core/drivers/kvmd/kvmd_answers.h"

#include <QJsonValue>
#include <QSize>
#include <QStringView>

#include <cmath>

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
