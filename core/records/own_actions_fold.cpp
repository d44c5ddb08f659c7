#include "core/records/own_actions.h"

namespace zorv::core {
namespace {

// Marks that show nothing: a name that differs from another only by these is the same name.
bool isInvisible(char32_t point)
{
    if (QChar::category(point) == QChar::Other_Format)
        return true;
    switch (point) {
    case 0x034F: case 0x115F: case 0x1160: case 0x17B4: case 0x17B5:
    case 0x2800: case 0x3164: case 0xFFA0:
        return true;
    default:
        return (point >= 0x180B && point <= 0x180F) || (point >= 0xFE00 && point <= 0xFE0F)
               || (point >= 0xE0100 && point <= 0xE01EF);
    }
}

QString textOf(char32_t point)
{
    return QString::fromUcs4(&point, 1);
}

} // namespace

QString OwnActions::foldedName(const QString& name)
{
    const QString normal = name.normalized(QString::NormalizationForm_KC);
    QString folded;
    folded.reserve(normal.size());
    for (const char32_t point : normal.toUcs4()) {
        if (isInvisible(point))
            continue;
        if (point == 0x0130) {
            folded.append(u"i\u0307");
            continue;
        }
        const QString one = textOf(QChar::toCaseFolded(point));
        const QString upper = one.toUpper();
        folded.append(upper.size() > one.size() ? upper.toCaseFolded() : one);
    }
    return folded.simplified();
}

} // namespace zorv::core
