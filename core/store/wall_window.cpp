#include "core/store/wall_window.h"

#include "core/json/json_numbers.h"
#include "core/rules/names.h"
#include "core/rules/server_root.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace zorv::core {

namespace {

constexpr qsizetype longestSource = 2048;
constexpr qsizetype longestGroup = 300;
constexpr qsizetype longestWorkspaceName = 80;

QString readSource(const QJsonValue& value)
{
    const QString source = value.toString();
    const QString connect = QStringLiteral("connect");
    if (source.isEmpty() || source == QLatin1String("pc") || source == connect)
        return source;
    if (source.size() > longestSource)
        return connect;
    const base::Result<QUrl> root = serverRoot(source);
    if (root.ok() && root.value().toString() == source)
        return source;
    return connect;
}

} // namespace

std::optional<WallWindow::Place> readPlace(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const std::optional<int> x = wholeNumberIn(object.value(QLatin1String("x")), -100000, 100000);
    const std::optional<int> y = wholeNumberIn(object.value(QLatin1String("y")), -100000, 100000);
    const std::optional<int> width = wholeNumberIn(object.value(QLatin1String("width")), 100, 32000);
    const std::optional<int> height = wholeNumberIn(object.value(QLatin1String("height")), 100, 32000);
    if (!x || !y || !width || !height)
        return std::nullopt;
    return WallWindow::Place{*x, *y, *width, *height, object.value(QLatin1String("maximized")).toBool(false),
        object.value(QLatin1String("full_screen")).toBool(false)};
}

WallWindow readWallWindow(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    WallWindow window;
    window.source = readSource(object.value(QLatin1String("source")));
    window.place = readPlace(object.value(QLatin1String("place")));
    const QString group = object.value(QLatin1String("group")).toString();
    if (group.size() <= longestGroup)
        window.group = group;
    const QString order = object.value(QLatin1String("order")).toString();
    if (order == QLatin1String("name") || order == QLatin1String("group") || order == QLatin1String("state"))
        window.order = order;
    window.columns = wholeNumberIn(object.value(QLatin1String("columns")), 0, 6).value_or(0);
    window.rotate = object.value(QLatin1String("rotate")).toBool(false);
    return window;
}

QJsonObject wallWindowJson(const WallWindow& window)
{
    QJsonObject object{
        {QStringLiteral("group"), window.group},
        {QStringLiteral("order"), window.order},
        {QStringLiteral("columns"), window.columns},
        {QStringLiteral("rotate"), window.rotate},
    };
    if (!window.source.isEmpty())
        object.insert(QStringLiteral("source"), window.source);
    if (window.place) {
        const WallWindow::Place& place = *window.place;
        object.insert(QStringLiteral("place"),
            QJsonObject{{QStringLiteral("x"), place.x}, {QStringLiteral("y"), place.y},
                {QStringLiteral("width"), place.width}, {QStringLiteral("height"), place.height},
                {QStringLiteral("maximized"), place.maximized}, {QStringLiteral("full_screen"), place.full_screen}});
    }
    return object;
}

QList<Workspace> readWorkspaces(const QJsonValue& value)
{
    static const QRegularExpression idShape(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    const QJsonArray array = value.toArray();
    QList<Workspace> workspaces;
    QSet<QString> ids;
    QSet<QString> names;
    for (qsizetype i = 0; i < array.size() && i < workspacesHeld; ++i) {
        const QJsonObject object = array.at(i).toObject();
        const QString id = object.value(QLatin1String("id")).toString();
        const QString name = object.value(QLatin1String("name")).toString().simplified();
        const QJsonArray windows = object.value(QLatin1String("windows")).toArray();
        const QString folded = name.toCaseFolded();
        if (!idShape.match(id).hasMatch() || ids.contains(id) || name.isEmpty() || name.size() > longestWorkspaceName
            || !isWholeUtf16(name) || names.contains(folded) || windows.isEmpty() || windows.size() > wallWindowsHeld) {
            continue;
        }
        ids.insert(id);
        names.insert(folded);
        Workspace workspace{id, name, {}};
        for (const QJsonValue& window : windows)
            workspace.windows.append(readWallWindow(window));
        workspaces.append(workspace);
    }
    return workspaces;
}

QJsonArray workspacesJson(const QList<Workspace>& workspaces)
{
    QJsonArray array;
    for (qsizetype i = 0; i < workspaces.size() && i < workspacesHeld; ++i) {
        const Workspace& workspace = workspaces[i];
        QJsonArray windows;
        for (qsizetype w = 0; w < workspace.windows.size() && w < wallWindowsHeld; ++w)
            windows.append(wallWindowJson(workspace.windows[w]));
        array.append(QJsonObject{{QStringLiteral("id"), workspace.id}, {QStringLiteral("name"), workspace.name},
            {QStringLiteral("windows"), windows}});
    }
    return array;
}

} // namespace zorv::core
