// The live picture of a machine: its ticket and the link over the live picture line.
#include "core/server/server_client.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/server/live_messages.h"
#include "core/server/server_answers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zorv::core {

void ServerClient::askLive(const QString& id, Answer<QByteArray> answer)
{
    if (clock.elapsed() < liveNotBefore) {
        later([answer = std::move(answer), refusal = liveRefusal] { answer(refusal); });
        return;
    }
    const quint64 address = addressMark;
    askChange("POST", devicePath(id, QStringLiteral("live")), 10000, wipedBody(QByteArrayLiteral("{}")), false,
        [this, address, answer = std::move(answer)](base::Result<QByteArray> result, QNetworkReply* reply) {
            if (!result) {
                const int wait = retryAfterMs(reply, 300000);
                if (wait > 0 && address == addressMark) {
                    liveNotBefore = clock.elapsed() + wait;
                    liveRefusal = result.error();
                }
                answer(result.takeError());
                return;
            }
            base::Result<QByteArray> ticket = readLiveTicket(*result);
            QByteArray& body = *result;
            base::wipe(body);
            answer(std::move(ticket));
        });
}

void ServerClient::openLive(const QString& id, Live::Need need, Answer<std::unique_ptr<Live>> answer)
{
    const QUrl asked = root;
    askLive(id, [this, id, need, asked, answer = std::move(answer)](base::Result<QByteArray> ticket) {
        if (!ticket) {
            answer(ticket.takeError());
            return;
        }
        if (root != asked) {
            base::wipe(*ticket);
            answer(base::Error("devozid:unreachable", "Zorv was left before its live picture could be opened."));
            return;
        }
        std::unique_ptr<Live> link = liveLinkFor(id, *ticket, need, LiveLink::Limits());
        base::wipe(*ticket);
        answer(std::move(link));
    });
}

std::unique_ptr<LiveLink> ServerClient::liveLinkFor(const QString& id, QByteArray ticket, Live::Need need,
                                                    LiveLink::Limits limits) const
{
    QUrl url = root.resolved(QUrl(devicePath(id, QStringLiteral("live")), QUrl::TolerantMode));
    url.setScheme(overHttps() ? QStringLiteral("wss") : QStringLiteral("ws"));
    auto link = std::make_unique<LiveLink>(QNetworkRequest(url), ticket, need, pin, limits);
    base::wipe(ticket);
    return link;
}

} // namespace zorv::core
