// fuzz-max-len: 16384
// What answers the add box's probe at an address: the first line is a redirect's "Location",
// the rest the body, judged under several statuses as the answer to each of the probe's three
// questions, and its first bytes as what greets at the address; the first line also goes through
// the reading back of a refusal's HTTPS address.
// Whatever comes, a family is recognised only by its own answer, and an HTTPS address taken
// from a redirect is at the host asked.
#include "core/wall/kvm_probe.h"
#include "core/wall/kvm_probe_answers.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\n');
    const QByteArray location = cut < 0 ? QByteArray() : bytes.left(cut);
    const QByteArray body = cut < 0 ? bytes : bytes.mid(cut + 1);

    for (int status : {200, 301, 401, 403, 404, 502}) {
        const bool kvmd = probe::speaksAs(probe::kvmd, status, body);
        const bool jetKvm = probe::speaksAs(probe::jetKvm, status, body);
        const bool redfish = probe::speaksAs(probe::redfish, status, body);
        check(!kvmd || status == 200 || status == 401 || status == 403);
        check(!kvmd || probe::isKvmdAnswer(body));
        check(!(jetKvm || redfish) || status == 200);
        check(!(jetKvm || redfish) || body.size() <= probe::bodyLimit);
        check(probe::isGateway(status) == (status == 502));
    }

    // What greets first at an address: a VNC server is recognised by its version alone.
    const QByteArray greeting = body.left(probe::greetingSize);
    check(!probe::isVncGreeting(greeting) || (greeting.startsWith("RFB ") && greeting.endsWith('\n')));

    const QUrl asked(QStringLiteral("http://kvm.example:8080"));
    for (int status : {301, 302, 303, 307, 308, 200}) {
        const std::optional<QUrl> https = KvmProbe::httpsRedirect(asked, status, location);
        if (!https)
            continue;
        check(status != 200 && https->scheme() == u"https" && https->host() == asked.host());
        const zorv::base::Error refusal = KvmProbe::httpsOnlyError(*https);
        const std::optional<QUrl> back = KvmProbe::httpsAddressFromRefusal(refusal);
        check(back && *back == *https);
    }
    KvmProbe::httpsAddressFromRefusal(zorv::base::Error(QStringLiteral("https_only"), QString::fromUtf8(bytes)));
    return 0;
}
