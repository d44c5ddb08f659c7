#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonArray;
class QJsonObject;
class QJsonValue;

namespace zorv::core {

// A saved wall window: what it shows, where it stood and how its wall was arranged.
struct WallWindow {
    struct Place {
        int x = 0;       // -100000 to 100000
        int y = 0;       // -100000 to 100000
        int width = 0;   // 100 to 32000
        int height = 0;  // 100 to 32000
        bool maximized = false;
        bool full_screen = false;

        friend bool operator==(const Place&, const Place&) = default;
    };

    QString source;  // "pc", "connect", a server root address, or empty (none saved)
    std::optional<Place> place;
    QString group;   // at most 300 characters, empty = all groups
    QString order;   // "name", "group", "state" or empty (default)
    int columns = 0; // 0 to 6, 0 = default
    bool rotate = false;

    friend bool operator==(const WallWindow&, const WallWindow&) = default;
};

// A named, saved set of window records.
struct Workspace {
    QString id;   // 32 lower-case hex digits
    QString name; // 1 to 80 characters, white space simplified
    QList<WallWindow> windows; // 1 to 8

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

inline constexpr int wallWindowsHeld = 8;
inline constexpr int workspacesHeld = 16;

// Never fails: anything out of range takes its field's default.
WallWindow readWallWindow(const QJsonValue& value);
std::optional<WallWindow::Place> readPlace(const QJsonValue& value);
QJsonObject wallWindowJson(const WallWindow& window);

// The first 16 elements are looked at; a workspace breaking a rule is dropped.
QList<Workspace> readWorkspaces(const QJsonValue& value);
// The first 16 workspaces, each with the first 8 of its windows.
QJsonArray workspacesJson(const QList<Workspace>& workspaces);

} // namespace zorv::core
