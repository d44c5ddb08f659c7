#include "core/net/http_post_reply.h"

#include "core/net/http_response_reader.h"

#include <QtNetwork/QNetworkCookie>

namespace zorv::core::http {

DeviceAsker::Reply postLineReplyOf(const Response& response, const QList<QByteArray>& wanted)
{
    DeviceAsker::Reply reply;
    reply.status = response.status;
    reply.body = response.body;
    const QByteArray type = response.header("Content-Type");
    const qsizetype parameters = type.indexOf(';');
    reply.type = (parameters < 0 ? type : type.left(parameters)).trimmed().toLower();
    reply.reason = response.reason.left(1024);
    for (const QByteArray& name : wanted) {
        const QByteArray value = response.header(name);
        if (!value.isEmpty())
            reply.asSent.insert(name.toLower(), value.trimmed());
    }
    // Each Set-Cookie line on its own: the dates of their expiries hold commas.
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            reply.cookies += QNetworkCookie::parseCookies(value);
    }
    // An HTTP/1.0 answer keeps its connection only when it says keep-alive.
    bool keptAlive = false;
    for (const QByteArray& item : response.header("Connection").split(',')) {
        if (item.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            reply.closes = true;
        if (item.trimmed().compare("keep-alive", Qt::CaseInsensitive) == 0)
            keptAlive = true;
    }
    if (response.http10 && !keptAlive)
        reply.closes = true;
    return reply;
}

} // namespace zorv::core::http
