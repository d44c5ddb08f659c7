// fuzz-max-len: 16384
// What answers the add box's probe at an address: the first line is a redirect's "Location",
// the rest the body, judged under several statuses as the answer to each of the probe's three
// questions, and its first bytes as what greets at the address, read by the look before the
// questions in pieces as a connection hands them over, at the address the first line names
// (when it is one); the first line also goes through the reading back of a refusal's HTTPS
// address, and the whole input through that of a refusal's vnc:// address.
// Whatever comes, a family is recognised only by its own answer, and an HTTPS address taken
// from a redirect is at the host asked. A VNC server is found only by its greeting, at the
// address asked, vncs:// only inside TLS; where https:// was typed it is added only inside
// TLS, and the refusal of one in the clear gives back its address. Only a greeting, or no
// connection, ends the probe at its look; a question closed without an HTTP answer never ends
// the others by itself.
#include "core/rules/vnc_address.h"
#include "core/wall/kvm_probe.h"
#include "core/wall/kvm_probe_answers.h"
#include "core/wall/vnc_greeting.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <cstddef>
#include <cstdint>

namespace {

using namespace zorv::core;
using zorv::fuzz::check;

// The look's reading of what greets at the address the line names, in pieces of the sizes the
// body's last bytes tell, and what the probe and the adding do with what it saw.
void greetedAt(const QByteArray& line, const QByteArray& body)
{
    QUrl address(QString::fromUtf8(line), QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != u"http" && address.scheme() != u"https")
        || address.host().isEmpty())
        address = QUrl(QStringLiteral("https://kvm.example:8443"));
    // The byte after the greeting tells how it came and what else the look saw.
    const quint8 flags = body.size() > probe::greetingSize ? quint8(body.at(probe::greetingSize)) : 0;
    const bool overTls = flags & 1;
    QByteArray received;
    probe::GreetingRead read;
    qsizetype at = 0;
    for (int piece = 0; at < body.size() && piece < 32 && !read.whole; ++piece) {
        const qsizetype size = 1 + quint8(body.at(body.size() - 1 - piece % body.size())) % 7;
        read = probe::readGreeting(received, body.mid(at, size), address, overTls);
        at += size;
        check(received.size() <= probe::greetingSize);
    }
    check(read.whole == (received.size() == probe::greetingSize));
    check(!read.vncAddress || (read.whole && probe::isVncGreeting(received)));
    if (read.vncAddress) {
        const zorv::base::Result<QString> again = vnc::parseAddress(*read.vncAddress);
        check(again.ok() && again.value() == *read.vncAddress);
        const vnc::HostAndPort where = vnc::hostAndPort(*read.vncAddress);
        check(where.tls == overTls);
        check(where.port == address.port(address.scheme() == u"https" ? 443 : 80));

        KvmProbe::Found found;
        found.family = 3;
        found.vncAddress = read.vncAddress;
        for (const bool httpsTyped : {false, true}) {
            const zorv::base::Result<QString> taken = KvmProbe::vncServerToAdd(found, httpsTyped);
            if (taken.ok()) {
                check(taken.value() == *read.vncAddress && (!httpsTyped || overTls));
                continue;
            }
            check(httpsTyped && !overTls && taken.error().is("vnc_in_the_clear"));
            check(KvmProbe::vncAddressFromRefusal(taken.error()) == read.vncAddress);
        }
    }

    probe::Greeting seen;
    seen.vncAddress = read.vncAddress;
    seen.connected = flags & 2;
    seen.noConnection = flags & 4;
    seen.noTls = flags & 16;
    seen.http = flags & 8;
    const probe::AfterLook look = probe::afterLookBefore(seen, overTls);
    check((look == probe::AfterLook::Tell) == (seen.vncAddress || seen.noConnection));
    check(look != probe::AfterLook::LookInTheClear || (overTls && seen.noTls));

    const bool noConnection = flags & 32;
    const bool refusal = flags & 64;
    const bool looksForVnc = flags & 128;
    for (const bool closedUnanswered : {false, true}) {
        const probe::AfterQuestion then = probe::afterQuestion(noConnection, refusal, looksForVnc, closedUnanswered);
        check((then == probe::AfterQuestion::EndTheRest) == (noConnection || refusal));
        check(then != probe::AfterQuestion::LookFirst || (looksForVnc && closedUnanswered));
    }

    // A look after a question waits within the connect limit, and no less for a question that
    // took longer.
    const qint64 took = body.isEmpty() ? 0 : qint64(quint8(body.at(0))) * 40 - 200;
    const int connectLimit = int(flags % 7) * 1000;
    const int wait = probe::greetingWaitAfter(took, connectLimit);
    check(wait >= 0 && wait <= connectLimit);
    check(probe::greetingWaitAfter(took + 100, connectLimit) >= wait);
    const quint8 more = body.size() > probe::greetingSize + 1 ? quint8(body.at(probe::greetingSize + 1)) : 0;
    const bool last = probe::looksLast(looksForVnc, more & 1, more & 2, more & 4, more & 8);
    check(last == (looksForVnc && (more & 1) && !(more & 2) && !(more & 4) && !(more & 8)));
}

} // namespace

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
    greetedAt(location, body);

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
    const std::optional<QString> vnc =
        KvmProbe::vncAddressFromRefusal(zorv::base::Error(QStringLiteral("vnc_in_the_clear"), QString::fromUtf8(bytes)));
    check(!vnc || (vnc::parseAddress(*vnc).ok() && !vnc::hostAndPort(*vnc).tls));
    return 0;
}
