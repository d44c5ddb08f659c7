#include "ui/live/shared_live.h"

#include "core/wall/wall_source.h"
#include "ui/live/shared_live_group.h"
#include "ui/live/shared_live_handle.h"

#include <QCoreApplication>

namespace zorv::ui {
namespace {

QString sourceClosed()
{
    return QCoreApplication::translate("QObject", "The source was closed.");
}

} // namespace

SharedLive::SharedLive(int timeout, QObject* parent) : QObject(parent), releaseTimeout(timeout) {}

SharedLive::~SharedLive()
{
    const auto all = std::exchange(groups, {});
    for (const QPointer<SharedLiveGroup>& group : all) {
        if (group)
            group->end(QStringLiteral("devozid:source_closed"), sourceClosed());
    }
}

void SharedLive::open(const QString& sourceKey, core::WallSource& source, QObject& sourceObject, const QString& machine,
                      core::Live::Need need, Answer answer)
{
    // The length first, so that no two pairs of source key and machine give one key.
    const QString key = QString::number(sourceKey.size()) + QLatin1Char(':') + sourceKey + machine;
    QPointer<SharedLiveGroup> group = groups.value(key);
    const bool made = group.isNull();
    if (made) {
        group = new SharedLiveGroup(releaseTimeout, this);
        groups.insert(key, group);
        group->onEnded = [this, key, ended = group.data()] {
            if (groups.value(key) == ended)
                groups.remove(key);
        };
    }

    // The viewer gets its handle first, then the handle attaches, then a new group starts.
    auto delivered = std::make_shared<std::unique_ptr<core::Live>>();
    QMetaObject::invokeMethod(
        this, [delivered, answer = std::move(answer)] { answer(std::move(*delivered)); }, Qt::QueuedConnection);
    *delivered = std::make_unique<SharedLiveHandle>(*group, need);
    if (made) {
        QMetaObject::invokeMethod(
            group.data(),
            [group, from = &source, watched = QPointer<QObject>(&sourceObject), machine] {
                if (group->hasEnded())
                    return;
                if (!watched)
                    group->end(QStringLiteral("devozid:source_closed"), sourceClosed());
                else
                    group->start(*from, *watched, machine);
            },
            Qt::QueuedConnection);
    }
}

} // namespace zorv::ui
