// What a JetKVM says around its sign-in: the cookies of the sign-in's answer, a "Retry-After"
// header, a signalling message that may be its device metadata, and a "/device/status" body.
// The first byte chooses the reader. Whatever comes, a token is of a token's shape, a wait is
// within its cap, and a version is one short line.
#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/rules/token_shape.h"

#include "fuzz_check.h"

#include <QByteArray>
#include <QNetworkCookie>

#include <cstddef>
#include <cstdint>

using zorv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    if (size < 1 || size > 65536)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: {
        // Every "Set-Cookie" line of the answer, one a line, as Qt's reply hands them over.
        QList<QNetworkCookie> cookies;
        for (const QByteArray& line : rest.split('\n'))
            cookies += QNetworkCookie::parseCookies(line);
        if (const auto token = jetkvm::tokenFrom(cookies))
            check(isTokenShaped(*token));
        break;
    }
    case 1:
        for (const qint64 cap : {qint64(0), qint64(1), qint64(60000), qint64(3600000)}) {
            const qint64 wait = jetkvm::retryAfterMs(rest, cap);
            check(wait >= 0 && wait <= cap);
        }
        break;
    case 2:
        if (const auto version = jetkvm::versionFrom(rest)) {
            check(version->size() <= 40 && version->trimmed() == *version);
            for (const QChar c : *version)
                check(c.category() != QChar::Other_Control);
        }
        break;
    default:
        jetkvm::isFresh(rest);
        break;
    }
    return 0;
}
