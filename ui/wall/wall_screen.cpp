#include "ui/wall/wall_screen.h"

#include "core/secrets/secret_store.h"

namespace zorv::ui {

namespace {

const QString listName = QStringLiteral("wall screen");
const QString linkPrefix = QStringLiteral("display link at ");
const QString sessionPrefix = QStringLiteral("session at ");

} // namespace

WallScreen::WallScreen(core::SecretStore& secrets, QObject* parent) : QObject(parent), secrets(secrets)
{
    const QString kept = QString::fromUtf8(secrets.find(listName));
    for (const QString& url : kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!list.contains(url))
            list.append(url);
    }
}

WallScreen::~WallScreen() = default;

void WallScreen::add(const QString& url)
{
    if (url.isEmpty() || list.contains(url))
        return;
    list.append(url);
    write();
    if (list.size() == 1)
        Q_EMIT changed();
}

void WallScreen::remove(const QString& url)
{
    if (!list.removeAll(url))
        return;
    write();
    if (list.isEmpty())
        Q_EMIT changed();
}

void WallScreen::write()
{
    if (list.isEmpty())
        secrets.forget(listName);
    else
        (void)secrets.keep(listName, list.join(QLatin1Char('\n')).toUtf8());
}

base::Result<void> WallScreen::end()
{
    base::Result<QStringList> names = secrets.names();
    if (!names)
        return names.error();
    for (const QString& name : names.value()) {
        if (!name.startsWith(linkPrefix))
            continue;
        const QString url = name.mid(linkPrefix.size());
        if (!secrets.erase(sessionPrefix + url) || !secrets.erase(name))
            return base::Error("secrets", "The system could not forget the display links.");
    }
    for (const QString& url : std::as_const(list)) {
        if (!secrets.erase(sessionPrefix + url))
            return base::Error("secrets", "The system could not forget a display session.");
    }
    if (base::Result<void> erased = secrets.erase(listName); !erased)
        return erased;
    list.clear();
    Q_EMIT changed();
    return {};
}

} // namespace zorv::ui
