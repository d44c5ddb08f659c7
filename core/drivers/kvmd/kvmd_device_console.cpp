// The console line of a PiKVM: opening it with the session token, and the memory of a
// console refused although this program had just signed in.
#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/drivers/kvmd/kvmd_replies.h"

namespace zorv::core {

namespace {

base::Error consoleNotAllowed()
{
    return {"not_allowed", "The device signed this program in and refuses keyboard and mouse all the same"};
}

} // namespace

void KvmdDevice::openConsole(std::function<void(base::Result<std::unique_ptr<KvmdConsoleLine>>)> done)
{
    withToken([this, done = std::move(done)](base::Result<QByteArray> got) {
        if (!got.ok()) {
            done(got.takeError());
            return;
        }
        const QByteArray sessionToken = got.value();
        if (sessionToken == refusedConsoleToken && now() < consoleRefusedUntil) {
            done(consoleNotAllowed());
            return;
        }
        KvmdConsoleLine::WayIn way;
        way.url = address;
        way.query = kvmdEventLineQuery("0", sessionToken, versionEndpoint.value_or(false));
        way.cookie = kvmdSessionCookie(sessionToken);
        way.knownByCertificate = knownByCertificate;
        way.certificate = certificate;
        auto line = std::make_unique<KvmdConsoleLine>(std::move(way), KvmdConsoleLine::Paces{});
        connect(line.get(), &KvmdConsoleLine::opened, this, [this, sessionToken] {
            if (freshConsoleToken == sessionToken)
                freshConsoleToken.clear();
            if (refusedConsoleToken == sessionToken)
                refusedConsoleToken.clear();
        });
        done(std::move(line));
    });
}

std::optional<base::Error> KvmdDevice::consoleRefused(const QByteArray& lineToken)
{
    if (lineToken.isEmpty() || lineToken != token)
        return std::nullopt;
    if (lineToken == freshConsoleToken || lineToken == refusedConsoleToken) {
        refusedConsoleToken = lineToken;
        consoleRefusedUntil = now() + paces.retryWait;
        return consoleNotAllowed();
    }
    token.clear();
    signInForConsole = true;
    return std::nullopt;
}

} // namespace zorv::core
