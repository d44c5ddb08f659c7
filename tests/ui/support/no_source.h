#pragma once

#include "core/wall/wall_source.h"

namespace zorv::test {

// A wall source that only stands for a machine's place: it answers nothing. The lives of
// the tests that use it come from their own openers.
class NoSource : public core::WallSource {
public:
    void askWall(Answer<core::Wall>) override {}
    void askStatus(Answer<QHash<QString, core::Status>>) override {}
    void askSnapshot(const QString&, int, double, Answer<core::Snapshot>) override {}
    void act(const QString&, const core::Action&, Answer<core::Done>) override {}
    bool saysUnreachable(const QString&, const base::Error&) const override { return false; }
    void askSavedActions(Answer<QList<core::SavedAction>>) override {}
    void askWakeTargets(const QString&, Answer<QList<core::WakeTarget>>) override {}
    void askConsole(const QString&, Answer<QUrl>) override {}
    void arrange(const QList<QString>&, Answer<QList<QString>>) override {}
    void openLive(const QString&, core::Live::Need, Answer<std::unique_ptr<core::Live>>) override {}
    void forgetMark(const QString&) override {}
    void setView(const QString&, const QString&, Answer<QString>) override {}
};

} // namespace zorv::test
