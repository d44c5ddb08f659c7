#include "core/wall_window.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace zorv::core {

WallWindow readWallWindow(const QJsonValue&) { return {}; }
std::optional<WallWindow::Place> readPlace(const QJsonValue&) { return {}; }
QJsonObject wallWindowJson(const WallWindow&) { return {}; }
QList<Workspace> readWorkspaces(const QJsonValue&) { return {}; }
QJsonArray workspacesJson(const QList<Workspace>&) { return {}; }

} // namespace zorv::core
