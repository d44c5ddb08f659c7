// The "Set-Cookie" header of a Zorv server's answer as Qt hands it over (several joined with
// line feeds): the session taken from it may travel as the session cookie, and it is the value
// of the last "zorv_session" cookie of the header.
#include "core/server/server_address.h"
#include "core/server/session_cookie.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray header = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> session = sessionCookieOf(header);
    if (!session)
        return 0;
    check(isCookieValue(*session));
    check(header.contains("zorv_session") && header.contains(*session));
    // Another session after it wins; one that may not travel does not.
    check(sessionCookieOf(header + "\nzorv_session=later") == QByteArray("later"));
    check(sessionCookieOf(header + "\nzorv_session=\"bad\\\"") == session);
    return 0;
}
