// fuzz-max-len: 16384
// What a controller's web page answers on the way to its console: the lines before the first
// empty line are "Set-Cookie" headers, the rest the body, read under several statuses as the
// answer to a sign-in, to the console's pass and as the service root, with the body's object
// through the rules of the console (its path, OpenBMC, AMI, the monitor switches) and as the
// answer to a change that may name a task. Whatever comes, the session bytes and the pass fit
// the rules they travel under: one cookie line, one token, no line breaks.
#include "core/drivers/redfish/redfish_console_answers.h"
#include "core/drivers/redfish/redfish_console_rules.h"

#include "fuzz_check.h"
#include "fuzz_cookie_answer.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

bool oneLine(const QByteArray& text)
{
    return !text.contains('\n') && !text.contains('\r') && !text.contains('\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto [cookies, body] = zorv::fuzz::cookieAnswerOf(bytes);

    if (const std::optional<QByteArray> text = redfish::cookieTextOf(cookies))
        check(!text->isEmpty() && oneLine(*text));
    for (int status : {200, 201, 401, 500}) {
        if (const std::optional<QByteArray> session = redfish::webSessionOf(status, body, cookies)) {
            check(status == 200);
            const qsizetype line = session->indexOf('\n');
            check(line > 0 && oneLine(session->left(line)) && oneLine(session->mid(line + 1)));
            check(redfish::fitsCookieRule(QString::fromLatin1(session->mid(line + 1))));
        }
        const auto pass = redfish::consolePassOf(status, body);
        check(pass.ok() || pass.error().is("no_picture"));
        if (pass.ok()) {
            check(status == 200 && redfish::fitsPassRule(QString::fromLatin1(pass->pass)));
            for (const QByteArray& said : {pass->clientIp, pass->serverIp, pass->consoleSession})
                check(oneLine(said) && QString::fromUtf8(said).size() <= 64);
        }
        if (const auto root = redfish::serviceRootOf(status, body))
            check(status == 200 && root->contains(QLatin1String("RedfishVersion")));
    }
    redfish::saysItIsATask(body);

    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QString path = redfish::kvmPathOf(object);
    check(path.isEmpty() || (path == u"/kvm/0" && redfish::isOpenBmc(object)));
    redfish::isAmi(object);
    for (const QJsonValue& value : object)
        redfish::switchSetting(value);
    const QString text = QString::fromUtf8(body);
    redfish::switchSetting(QJsonValue(text));
    if (redfish::fitsCookieRule(text))
        check(text.size() <= 512 && redfish::fitsPassRule(text.left(128)));
    return 0;
}
