#include "core/wall/media_words.h"

#include "core/wall/media_records.h"

#include <QRegularExpression>

namespace zorv::core {

namespace {

constexpr QStringView markerOpening = u"(name not read: ";
constexpr QStringView markerClosing = u")/";

} // namespace

QString unreadNameMarker(const QString& identifier)
{
    return markerOpening + identifier + markerClosing;
}

bool isUnreadName(const QString& name)
{
    return name.startsWith(markerOpening) && name.endsWith(markerClosing);
}

MountedMedia unreadMounted(const QString& words)
{
    MountedMedia mounted;
    mounted.image = QString::fromUtf16(unreadDriveImage);
    mounted.name = words;
    return mounted;
}

QString imageWording(const MountedMedia& mounted)
{
    const QString& name = mounted.name;
    const bool opensWithAnImage = name == u"an image" || name.startsWith(u"an image from ")
                                  || name.startsWith(u"what is in its drive");
    if (mounted.image != name && opensWithAnImage)
        return name.left(1).toUpper() + name.mid(1);
    return name;
}

QString groupedNumber(std::int64_t number)
{
    // The magnitude as unsigned, so that the smallest 64-bit number is written too.
    const std::uint64_t magnitude = number < 0 ? std::uint64_t(0) - std::uint64_t(number) : std::uint64_t(number);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += u',';
        grouped += digits[at];
    }
    return number < 0 ? u'-' + grouped : grouped;
}

QString withoutFinalDot(const QString& text)
{
    return text.endsWith(u'.') ? text.chopped(1) : text;
}

QString driveWords(const QString& drive)
{
    if (drive == u"cd")
        return QStringLiteral("a CD-ROM drive");
    if (drive == u"flash")
        return QStringLiteral("a USB flash drive");
    return QStringLiteral("a disk");
}

bool isImageName(const QString& name)
{
    static const QRegularExpression rule(QStringLiteral(
        "\\A[A-Za-z0-9_+()\\[\\]~-](?:[A-Za-z0-9 _.,+()\\[\\]~-]{0,198}[A-Za-z0-9_+()\\[\\]~-])?\\z"));
    return rule.match(name).hasMatch() && !name.endsWith(u".incomplete");
}

} // namespace zorv::core
