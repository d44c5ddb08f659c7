#pragma once

#include "base/error.h"
#include "core/wall/wall_records.h"
#include "core/wall/wall_source.h"

#include <QHash>
#include <QList>

namespace zorv::test {

// A wall source that keeps every ask of the wall, the statuses and pictures until the test
// answers it; nothing is answered by itself, so no answer comes before its ask returned.
class ScriptedWallSource : public core::WallSource {
public:
    struct PictureAsk {
        QString id;
        int width = 0;
        double seconds = 0;
        Answer<core::Snapshot> answer;
    };

    QList<Answer<core::Wall>> walls;
    QList<Answer<QHash<QString, core::Status>>> statuses;
    QList<PictureAsk> pictures;

    void askWall(Answer<core::Wall> answer) override { walls.append(std::move(answer)); }
    void askStatus(Answer<QHash<QString, core::Status>> answer) override { statuses.append(std::move(answer)); }
    void askSnapshot(const QString& id, int width, double seconds, Answer<core::Snapshot> answer) override
    {
        pictures.append({id, width, seconds, std::move(answer)});
    }
    void act(const QString&, const core::Action&, Answer<core::Done>) override {}
    bool saysUnreachable(const QString&, const base::Error&) const override { return false; }
    void askSavedActions(Answer<QList<core::SavedAction>>) override {}
    void askWakeTargets(const QString&, Answer<QList<core::WakeTarget>>) override {}
    void askConsole(const QString&, Answer<QUrl>) override {}
    void arrange(const QList<QString>&, Answer<QList<QString>>) override {}
    void openLive(const QString&, core::Live::Need, Answer<std::unique_ptr<core::Live>>) override {}
    void forgetMark(const QString&) override {}
    void setView(const QString&, const QString&, Answer<QString>) override {}

    // The oldest ask of each kind, answered and gone.
    void answerWall(base::Result<core::Wall> wall) { walls.takeFirst()(std::move(wall)); }
    void answerStatus(base::Result<QHash<QString, core::Status>> got) { statuses.takeFirst()(std::move(got)); }
    void answerPicture(base::Result<core::Snapshot> picture) { pictures.takeFirst().answer(std::move(picture)); }
    QStringList picturesAsked() const
    {
        QStringList ids;
        for (const PictureAsk& ask : pictures)
            ids.append(ask.id);
        return ids;
    }

    // A wall of machines with these ids, every one with pictures.
    static core::Wall wallOf(const QStringList& ids, double interval = 1.0)
    {
        core::Wall wall;
        wall.picture_interval = interval;
        wall.live = 2;
        for (const QString& id : ids) {
            core::Machine machine;
            machine.id = id;
            machine.name = id;
            wall.machines.append(machine);
        }
        return wall;
    }
    static QHash<QString, core::Status> statusesOf(const QStringList& ids)
    {
        QHash<QString, core::Status> all;
        for (const QString& id : ids)
            all.insert(id, core::Status());
        return all;
    }
};

} // namespace zorv::test
