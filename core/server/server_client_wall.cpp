// The server's wall, its statuses and its pictures.
#include "core/server/server_client.h"

#include "core/server/server_answers.h"
#include "core/server/wall_answers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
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
    askRead(request(QStringLiteral("api/v1/status"), 10000, true), answerLimit, false, std::move(answer),
            [](const QByteArray& body, QNetworkReply*) { return statusesOf(body); });
}

void ServerClient::askSnapshot(const QString& id, int width, double seconds, Answer<Snapshot> answer)
{
    QUrl url(devicePath(id, QStringLiteral("snapshot")), QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("w"), QString::number(std::clamp(width, 1, 16384)));
    const double age = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 3600.0);
    query.addQueryItem(QStringLiteral("age"), QString::number(age, 'f', 2));
    url.setQuery(query);
    askRead(request(url.toString(QUrl::FullyEncoded), 15000, true), 33554432, true, std::move(answer),
            [](const QByteArray& body, QNetworkReply* reply) {
                base::Result<Snapshot> snapshot =
                    snapshotOf(body, reply->rawHeader("Content-Type"), reply->rawHeader("X-KVM-Signal"));
                if (snapshot)
                    stillOf(*snapshot, reply->rawHeader("X-KVM-Still"), reply->rawHeader("X-KVM-Age"));
                return snapshot;
            });
}

} // namespace zorv::core
