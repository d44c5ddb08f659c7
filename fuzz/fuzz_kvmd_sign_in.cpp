// fuzz-max-len: 16384
// A kvmd device's answer around its sign-in: the lines before the first empty line are its
// "Set-Cookie" headers, the rest its body. The body goes through the answer envelope and the
// refusal's words under several statuses; body and cookies through the token reader and the
// check of a sign-in switched off. A token taken is of a token's shape and goes into a cookie
// of one line.
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/rules/token_shape.h"

#include "fuzz_check.h"
#include "fuzz_cookie_answer.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto [cookies, body] = zorv::fuzz::cookieAnswerOf(bytes);

    const auto result = kvmdAnswerResult(body);
    check(result.ok() || result.error().is("bad_response"));
    for (int status : {400, 401, 403, 500}) {
        const zorv::base::Error refusal = kvmdRefusal(status, body);
        check(refusal.is("action_failed") && !refusal.messageText().isEmpty());
        check(refusal.messageText().size() <= 200);
    }

    const QByteArray token = tokenOf(body, cookies);
    check(token.isEmpty() || isTokenShaped(token));
    const QByteArray cookie = kvmdSessionCookie(token);
    check(cookie.isEmpty() == token.isEmpty() && !cookie.contains('\n') && !cookie.contains('\r'));
    const bool off = kvmdSignInOff(body, cookies);
    check(!off || token.isEmpty());
    if (result.ok())
        check(kvmdHostname(*result).size() <= 80);
    return 0;
}
