#include "ui/sessions/session_lives.h"

#include "core/server/server_client.h"
#include "core/wall/wall_source.h"
#include "ui/live/shared_live.h"
#include "ui/sessions/source.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QPointer>

namespace zorv::ui {

QString placeKeyOf(const core::ServerClient& client)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(client.address().toEncoded(QUrl::FullyEncoded));
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(client.certificate());
    return QString::fromLatin1(hash.result().toHex());
}

MergedWall::LiveOpener sessionLiveOpener(SharedLive& lives, MergedWall& wall)
{
    return [shared = QPointer<SharedLive>(&lives), &wall](const Reached& r, core::Live::Need need,
                                                          MergedWall::LiveAnswer answer) {
        Source* source = wall.sourceNamed(r.sourceKey);
        core::ServerClient* server = source ? source->server() : nullptr;
        if (source && r.source && !server) {
            r.source->openLive(r.id, need, std::move(answer));
            return;
        }
        if (source && r.source && shared) {
            shared->open(placeKeyOf(*server), *r.source, *source, r.id, need, std::move(answer));
            return;
        }
        // Told on the next turn, like every other answer.
        QMetaObject::invokeMethod(
            &wall,
            [answer = std::move(answer)] {
                answer(base::Error("devozid:source_closed",
                                   QCoreApplication::translate("QObject", "The source was closed.").toStdString()));
            },
            Qt::QueuedConnection);
    };
}

} // namespace zorv::ui
