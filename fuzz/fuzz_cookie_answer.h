#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtNetwork/QNetworkCookie>

namespace zorv::fuzz {

// An answer that carries cookies, as a fuzzer's bytes give it: the lines before the first empty
// line are its "Set-Cookie" headers, the rest its body.
struct CookieAnswer {
    QList<QNetworkCookie> cookies;
    QByteArray body;
};

inline CookieAnswer cookieAnswerOf(const QByteArray& bytes)
{
    const qsizetype cut = bytes.indexOf("\n\n");
    CookieAnswer answer;
    answer.body = cut < 0 ? bytes : bytes.mid(cut + 2);
    for (const QByteArray& line : (cut < 0 ? QByteArray() : bytes.left(cut)).split('\n'))
        answer.cookies += QNetworkCookie::parseCookies(line);
    return answer;
}

} // namespace zorv::fuzz
