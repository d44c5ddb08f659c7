#pragma once

#include "core/localwall/local_wall.h"
#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_view.h"

#include <memory>

// What the server session's tests share: KVMs of this PC that are never asked (so nothing of
// this PC's wall goes on the network), and the windows of a first session.
namespace zorv::test {

inline core::OwnKvm unaskedKvm(const QString& id)
{
    core::OwnKvm record;
    record.id = id;
    record.name = id;
    record.address = QStringLiteral("https://127.0.0.1:9");
    record.kind = QStringLiteral("kvmd");
    record.asked = false;
    return record;
}

// Saves where the program starts: this PC's KVMs (never asked) of the ids given, whether this
// PC's wall was shown last, the last server and the windows.
inline bool saveStart(core::Settings& settings, const QStringList& kvms, bool ownWall, const QString& server,
                      const QList<core::WallWindow>& windows)
{
    core::SettingsValues values = settings.values();
    values.kvms.clear();
    for (const QString& id : kvms)
        values.kvms.append(unaskedKvm(id));
    values.own_wall = ownWall;
    values.server = server;
    values.windows = windows;
    return settings.save(values).ok();
}

// The first session and what it stands on: this PC's wall, its first wall view and session view.
struct FirstSession {
    std::unique_ptr<core::LocalWall> local;
    std::unique_ptr<ui::WallView> wall;
    std::unique_ptr<ui::SessionView> view;
    std::unique_ptr<ui::ServerSession> session;

    void open(core::Settings& settings, core::SecretStore& secrets)
    {
        local = std::make_unique<core::LocalWall>(settings, secrets, core::DriverPaces());
        wall = std::make_unique<ui::WallView>(nullptr, 20000);
        view = std::make_unique<ui::SessionView>();
        session = std::make_unique<ui::ServerSession>(*view, *wall, settings, &secrets, 4000);
        session->useThisPc(*local);
    }
    // In the order the program lets them go.
    void close()
    {
        session.reset();
        view.reset();
        wall.reset();
        local.reset();
    }
};

// A window of the first session: its wall, its view, its saved slot and its own session.
struct SessionWindow {
    ui::WallView wall{nullptr, 20000};
    ui::SessionView view;
    std::unique_ptr<core::WindowSlot> slot;
    std::unique_ptr<ui::ServerSession> session;
};

inline std::unique_ptr<SessionWindow> openSessionWindow(ui::ServerSession& first, core::Settings& settings, int index)
{
    auto window = std::make_unique<SessionWindow>();
    window->slot = std::make_unique<core::WindowSlot>(settings, index);
    window->session = first.makeWindow(window->view, window->wall, *window->slot);
    return window;
}

} // namespace zorv::test
