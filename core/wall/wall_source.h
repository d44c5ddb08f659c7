#pragma once

#include "base/result.h"
#include "core/wall/live.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace zorv::core {

struct Action;
struct Done;
struct SavedAction;
struct Snapshot;
struct Status;
struct Wall;
struct WakeTarget;

// A source of a wall: this PC's wall or a Zorv server's. Each operation with a callback calls
// it exactly once, on the GUI thread, never before the operation has returned; a source that
// is destroyed first may drop its pending answers.
class WallSource {
public:
    template <typename T>
    using Answer = std::function<void(base::Result<T>)>;

    virtual ~WallSource();

    virtual void askWall(Answer<Wall> answer) = 0;
    // The statuses by machine id.
    virtual void askStatus(Answer<QHash<QString, Status>> answer) = 0;
    // `seconds`: the greatest age of a kept picture the caller accepts instead of a fresh one.
    virtual void askSnapshot(const QString& id, int width, double seconds, Answer<Snapshot> answer) = 0;
    virtual void act(const QString& id, const Action& action, Answer<Done> answer) = 0;
    // Whether this error of that machine means that the machine did not answer; at once.
    virtual bool saysUnreachable(const QString& id, const base::Error& error) const = 0;
    virtual void askSavedActions(Answer<QList<SavedAction>> answer) = 0;
    virtual void askWakeTargets(const QString& id, Answer<QList<WakeTarget>> answer) = 0;
    // A way into the machine's console.
    virtual void askConsole(const QString& id, Answer<QUrl> answer) = 0;
    // Answers the ids in the order now kept.
    virtual void arrange(const QList<QString>& order, Answer<QList<QString>> answer) = 0;
    // One viewer's live, owned by the caller.
    virtual void openLive(const QString& id, Live::Need need, Answer<std::unique_ptr<Live>> answer) = 0;
    // Drops a followed-onto-HTTPS mark; at once, never fails.
    virtual void forgetMark(const QString& id) = 0;
    // Answers the view word now kept.
    virtual void setView(const QString& id, const QString& view, Answer<QString> answer) = 0;
};

} // namespace zorv::core
