#include "core/wall/console_viewers.h"

#include "core/rfb/server_console.h"
#include "core/wall/server_live.h"

#include <QTimer>

namespace zorv::core {

ConsoleViewers::ConsoleViewers(ServerConsole* console, std::function<void()> viewerCame, QObject* parent)
    : QObject(parent), console(console), viewerCame(std::move(viewerCame))
{
}

ConsoleViewers::~ConsoleViewers() = default;

std::unique_ptr<Live> ConsoleViewers::open(Live::Need need, int checkPeriod)
{
    if (viewerCame)
        viewerCame();
    auto live = std::make_unique<ServerLive>(console.data(), checkPeriod);
    live->shape(need);
    if (controlCheck) {
        // The check may outlive this list; it is asked only while the list is there.
        QPointer<ConsoleViewers> self(this);
        live->controlCheck = [self]() -> std::optional<base::Error> {
            if (!self || !self->controlCheck)
                return std::nullopt;
            return self->controlCheck();
        };
    }
    viewers.append(live.get());
    return live;
}

void ConsoleViewers::takePicture(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects)
{
    viewers.removeIf([](const QPointer<ServerLive>& viewer) { return viewer.isNull(); });
    // A viewer may go while it takes its picture; the copy keeps the walk safe.
    const QList<QPointer<ServerLive>> now = viewers;
    for (const QPointer<ServerLive>& viewer : now) {
        if (viewer)
            viewer->takePicture(picture, rects);
    }
}

void ConsoleViewers::endAll(const base::Error& error)
{
    const QList<QPointer<ServerLive>> now = std::exchange(viewers, {});
    const QString code = error.codeText();
    const QString message = error.messageText();
    for (const QPointer<ServerLive>& viewer : now) {
        if (!viewer)
            continue;
        viewer->close();
        ServerLive* live = viewer.data();
        QTimer::singleShot(0, live, [live, code, message] { Q_EMIT live->closed(code, message); });
    }
}

bool ConsoleViewers::anyHoldsControl() const
{
    for (const QPointer<ServerLive>& viewer : viewers) {
        if (viewer && viewer->hasControl())
            return true;
    }
    return false;
}

} // namespace zorv::core
