// The server's wall, its statuses and its pictures.
#include "core/server/server_client.h"

#include "core/server/server_answers.h"
#include "core/server/wall_answers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace zorv::core {

void ServerClient::askWall(Answer<Wall> answer)
{
    askRead(request(QStringLiteral("api/v1/wall"), 10000, true), answerLimit, false, std::move(answer),
            [](const QByteArray& body, QNetworkReply*) { return wallOf(body); });
}

void ServerClient::askStatus(Answer<QHash<QString, Status>> answer)
{
    QPointer<ServerClient> self(this);
    Answer<QHash<QString, Status>> told = [self, answer = std::move(answer)](base::Result<QHash<QString, Status>> got) {
        if (got && self)
            self->sayWhyNoPicture(*got);
        answer(std::move(got));
    };
    askRead(request(QStringLiteral("api/v1/status"), 10000, true), answerLimit, false, std::move(told),
            [](const QByteArray& body, QNetworkReply*) { return statusesOf(body); });
}

void ServerClient::notePicture(const QString& id, const base::Result<Snapshot>& got)
{
    if (got) {
        refusedPictures.remove(id);
        return;
    }
    // Only a picture that came and was refused: one that did not come says nothing of it.
    if (!got.error().is("too_large") && !got.error().is("bad_answer"))
        return;
    RefusedPictures& refused = refusedPictures[id];
    ++refused.count;
    refused.last = got.error();
}

void ServerClient::sayWhyNoPicture(QHash<QString, Status>& statuses) const
{
    for (auto it = refusedPictures.cbegin(); it != refusedPictures.cend(); ++it) {
        const auto status = statuses.find(it.key());
        if (it->count < 2 || status == statuses.end() || status->state != QLatin1String("online"))
            continue;
        status->state = QStringLiteral("error");
        status->error = {it->last.codeText(), QStringLiteral("Its screen is not shown: %1").arg(it->last.messageText())};
    }
}

void ServerClient::askSnapshot(const QString& id, int width, double seconds, Answer<Snapshot> answer)
{
    QUrl url(devicePath(id, QStringLiteral("snapshot")), QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("w"), QString::number(std::clamp(width, 1, 16384)));
    const double age = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 3600.0);
    query.addQueryItem(QStringLiteral("age"), QString::number(age, 'f', 2));
    url.setQuery(query);
    QPointer<ServerClient> self(this);
    Answer<Snapshot> told = [self, id, answer = std::move(answer)](base::Result<Snapshot> got) {
        if (self)
            self->notePicture(id, got);
        answer(std::move(got));
    };
    askRead(request(url.toString(QUrl::FullyEncoded), 15000, true), 33554432, true, std::move(told),
            [](const QByteArray& body, QNetworkReply* reply) {
                base::Result<Snapshot> snapshot =
                    snapshotOf(body, reply->rawHeader("Content-Type"), reply->rawHeader("X-KVM-Signal"));
                if (snapshot)
                    stillOf(*snapshot, reply->rawHeader("X-KVM-Still"), reply->rawHeader("X-KVM-Age"));
                return snapshot;
            });
}

} // namespace zorv::core
