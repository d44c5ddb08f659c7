#include "ui/serverfiles/file_summary.h"

#include "ui/actions/key_names.h"
#include "ui/ownwall/wall_file_names.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace zorv::ui {

namespace {

const QString dot = QStringLiteral(" \u00b7 ");

QString shown(const QString& text)
{
    return visibleText(text, ShownAs::text);
}

QString notPlain(const QString& text)
{
    return QStringLiteral("a place that is no plain one: ") + visibleText(text, ShownAs::place);
}

QVariantMap lineOf(const QString& text, const QString& typed)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("typed"), typed}};
}

QVariantMap partOf(const QString& key, const QString& label, const QString& hint, bool can, bool ticked,
                   const QVariantList& lines)
{
    return {{QStringLiteral("key"), key},   {QStringLiteral("label"), label},     {QStringLiteral("hint"), hint},
            {QStringLiteral("can"), can},   {QStringLiteral("ticked"), ticked}, {QStringLiteral("lines"), lines}};
}

QStringList labelsOf(const QString& host)
{
    return host.split(u'.', Qt::SkipEmptyParts);
}

// Four decimal numbers from 0 to 255, none with a leading zero, joined by single dots.
bool isDottedIp4(const QString& host)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\\.){3}"
                       "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])$"));
    return form.match(host).hasMatch();
}

QString aboutOf(const core::FileContents& read)
{
    QStringList pieces{read.encrypted ? QStringLiteral("An encrypted file") : QStringLiteral("A plain file")};
    if (!read.program.isEmpty())
        pieces << QStringLiteral("made by Zorv ") + shown(read.program);
    if (read.made > 0) {
        const QDate day = QDateTime::fromSecsSinceEpoch(read.made).date();
        pieces << QStringLiteral("on ") + QLocale::system().toString(day, QLocale::ShortFormat);
    }
    return pieces.join(QStringLiteral(", ")) + u'.';
}

QVariantMap devicesPart(const QList<core::FileContents::Device>& devices)
{
    QVariantList lines;
    QStringList notes;
    for (const core::FileContents::Device& device : devices) {
        if (device.isNew)
            lines << lineOf(deviceLine(device), QString());
        else if (!device.sameAs.isEmpty())
            notes << shown(device.name) + QStringLiteral(": ") + shown(device.sameAs);
    }
    const qsizetype added = lines.size();
    const qsizetype here = devices.size() - added - notes.size();
    QStringList hint;
    if (here > 0)
        hint << QStringLiteral("%1 are on this wall already and stay as they are.").arg(here);
    if (!notes.isEmpty())
        hint << QStringLiteral("%1 are left out as the same device as one that is here or earlier in the file (")
                        .arg(notes.size())
                    + QStringList(notes.mid(0, 3)).join(QStringLiteral("; "))
                    + (notes.size() >= 4 ? QStringLiteral("; \u2026") : QString()) + QStringLiteral(").");
    return partOf(QStringLiteral("devices"), QStringLiteral("KVMs and servers: %1 to add").arg(added),
                  hint.join(u' '), added > 0, added > 0, lines);
}

QVariantMap actionsPart(const QList<core::FileContents::SavedEntry>& actions)
{
    QVariantList lines;
    for (const core::FileContents::SavedEntry& action : actions)
        if (action.isNew)
            lines << lineOf(actionLine(action), action.isText ? visibleTyping(action.text) : QString());
    const qsizetype added = lines.size();
    const qsizetype here = actions.size() - added;
    const QString hint =
        here > 0 ? QStringLiteral("%1 are left out: an action of that name is here already.").arg(here) : QString();
    return partOf(QStringLiteral("actions"), QStringLiteral("Saved actions: %1 to add").arg(added), hint, added > 0,
                  added > 0, lines);
}

QString kindShown(const QString& kind)
{
    if (kind == QLatin1String("offline"))
        return QStringLiteral("went offline");
    if (kind == QLatin1String("no_signal"))
        return QStringLiteral("lost its picture");
    if (kind == QLatin1String("problem"))
        return QStringLiteral("has a problem");
    if (kind == QLatin1String("recovered"))
        return QStringLiteral("is over");
    return shown(kind);
}

QVariantMap alertsPart(const core::FileContents::Alerts& alerts)
{
    QStringList told;
    for (const QString& kind : alerts.kinds)
        told << kindShown(kind);
    const QString address = alerts.address && !alerts.host.isEmpty()
                                ? QStringLiteral("They will go to ") + placeShown(alerts.host)
                                      + QStringLiteral(", the address in the file.")
                                : QStringLiteral("The address this wall sends them to is kept.");
    const QString hint = QStringLiteral("Replaces what is set here: alerts ")
                         + (alerts.enabled ? QStringLiteral("on") : QStringLiteral("off"))
                         + QStringLiteral(", told about: ")
                         + (told.isEmpty() ? QStringLiteral("nothing") : told.join(QStringLiteral(", ")))
                         + QStringLiteral(". ") + address;
    return partOf(QStringLiteral("alerts"), QStringLiteral("Alert settings"), hint, true, false, {});
}

QVariantMap wallPart(const core::FileContents::WallSettings& wall)
{
    QStringList pieces;
    if (wall.interval)
        pieces << QStringLiteral("a picture every %1 s").arg(QString::number(*wall.interval));
    if (wall.updateCheck)
        pieces << (*wall.updateCheck ? QStringLiteral("asks once a day whether there is a newer version")
                                     : QStringLiteral("does not ask for newer versions"));
    return partOf(QStringLiteral("wall"), QStringLiteral("Wall settings"),
                  QStringLiteral("Replaces what is set here: %1.").arg(pieces.join(QStringLiteral(", "))), true, false,
                  {});
}

QString leftOutOf(const QStringList& leftOut)
{
    const qsizetype n = leftOut.size();
    if (n == 0)
        return QString();
    QStringList first;
    for (const QString& text : leftOut.mid(0, 5))
        first << shown(text);
    const QString what = n == 1 ? QStringLiteral("entry was") : QStringLiteral("entries were");
    return QStringLiteral("%1 %2 left out: ").arg(n).arg(what) + first.join(QStringLiteral("; "))
           + (n >= 6 ? QStringLiteral("\u2026") : QString());
}

} // namespace

bool isNumericLabel(const QString& label)
{
    static const QRegularExpression form(QStringLiteral("^(?:[0-9]+|0x[0-9a-f]*)$"));
    return form.match(label).hasMatch();
}

QString placeShown(const QString& host)
{
    for (const QChar c : host)
        if (QStringView(u"/?#@\\").contains(c))
            return notPlain(host);
    if (std::all_of(host.cbegin(), host.cend(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; }))
        return host;
    const QUrl url(QStringLiteral("//") + host, QUrl::TolerantMode);
    const QString encoded = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
    const QStringList labels = labelsOf(encoded);
    if (labels.isEmpty() || isNumericLabel(labels.last()))
        return notPlain(host);
    return url.port() >= 1 ? encoded + u':' + QString::number(url.port()) : encoded;
}

std::optional<QString> plainLinkPlace(const QString& link)
{
    for (const QChar c : link)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == u'\\')
            return std::nullopt;
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded);
    const int port = url.port(-1);
    if (host.isEmpty() || port == 0 || host.contains(u'%'))
        return std::nullopt;
    if (isDottedIp4(host)) {
        // A number written otherwise, which the parser turns into a dotted address, is no plain address.
        if (!link.contains(host))
            return std::nullopt;
    } else {
        const QStringList labels = labelsOf(host);
        if (!labels.isEmpty() && isNumericLabel(labels.last()))
            return std::nullopt;
    }
    QString place = host.contains(u':') ? QStringLiteral("[") + host + QStringLiteral("]") : host;
    const int own = scheme == QLatin1String("https") ? 443 : 80;
    if (port >= 1 && port != own)
        place += u':' + QString::number(port);
    return place;
}

QString deviceLine(const core::FileContents::Device& device)
{
    QStringList pieces{shown(device.name), placeShown(device.host)};
    if (device.tls == QLatin1String("insecure"))
        pieces << QStringLiteral("its certificate is not checked");
    else if (device.tls == QLatin1String("system"))
        pieces << QStringLiteral("its certificate is checked against the public list");
    if (!device.password)
        pieces << QStringLiteral("no password");
    if (!device.openUrl.isEmpty()) {
        const std::optional<QString> place = plainLinkPlace(device.openUrl);
        pieces << (place ? QStringLiteral("console link to ") + *place
                         : QStringLiteral("a console link that is no plain address: ")
                               + visibleText(device.openUrl, ShownAs::place));
    }
    if (!device.group.isEmpty())
        pieces << QStringLiteral("group ") + shown(device.group);
    return pieces.join(dot);
}

QString actionLine(const core::FileContents::SavedEntry& action)
{
    QString line = shown(action.name);
    line += action.isText ? QStringLiteral(" \u00b7 types a text")
                          : QStringLiteral(" \u00b7 presses ") + shown(keysLabel(action.keys));
    if (action.enter)
        line += QStringLiteral(", then Enter");
    if (action.danger)
        line += QStringLiteral(" \u00b7 asks before it runs");
    return line;
}

FileSummary summaryOf(const core::FileContents& read)
{
    FileSummary summary;
    summary.about = aboutOf(read);
    summary.plainSecrets = !read.encrypted && read.secrets;
    if (read.devices)
        summary.parts << devicesPart(*read.devices);
    if (read.actions)
        summary.parts << actionsPart(*read.actions);
    if (read.alerts)
        summary.parts << alertsPart(*read.alerts);
    if (read.wall)
        summary.parts << wallPart(*read.wall);
    summary.canTake = std::any_of(summary.parts.cbegin(), summary.parts.cend(), [](const QVariant& part) {
        return part.toMap().value(QStringLiteral("can")).toBool();
    });
    summary.leftOut = leftOutOf(read.leftOut);
    return summary;
}

} // namespace zorv::ui
