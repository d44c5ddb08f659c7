// A device's answer that names what it is and whether it is on: a kvmd "/api/info" answer
// (model and version), a JetKVM's "/device" body (the number its cards were saved with), a
// Redfish service root, ComputerSystem or Manager (their UUIDs as machine numbers, the power
// state). The bytes go in as JSON (the "result" object of a kvmd answer where there is one)
// and as the device id's text itself. Whatever comes, a text stays one short line, and a number
// is empty or of the one form a card keeps.
#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/redfish/redfish_commands.h"
#include "core/rules/jetkvm_number.h"
#include "core/rules/names.h"
#include "core/rules/redfish_paths.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

using zorv::fuzz::check;

bool oneLine(const QString& text, qsizetype most)
{
    return text.size() <= most && !text.contains(u'\n') && !text.contains(u'\r') && text == text.trimmed();
}

// The number of a UUID: 32 lower-case hexadecimal digits, or none.
bool uuidNumber(const QString& number)
{
    return number.isEmpty() || (zorv::core::isDeviceNumber(QString(u"server:" + number)) && number.size() == 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString saved = jetkvm::savedNumberIn(bytes);
    check(saved.isEmpty() || (saved.startsWith(QLatin1String("jetkvm:")) && isDeviceNumber(saved)));
    const QString text = QString::fromUtf8(bytes);
    const QString ofText = jetKvmSavedNumberOf(text);
    check(ofText.isEmpty() || (ofText.startsWith(QLatin1String("jetkvm:")) && isDeviceNumber(ofText)));
    // The same id however it was spaced.
    if (text.size() <= 254)
        check(jetKvmSavedNumberOf(QString(u' ' + text + u'\t')) == ofText);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const QJsonObject whole = document.object();
    const QJsonObject info = whole.value(QLatin1String("result")).isObject()
                                 ? whole.value(QLatin1String("result")).toObject() : whole;
    const auto [model, version] = kvmdInfoModelAndVersion(info);
    check(oneLine(model, 40) && oneLine(version, 40));

    redfish::saysOn(whole);
    check(uuidNumber(redfish::uuidNumberOf(whole)));
    const QList<QString> numbers = redfish::managerNumbersOf(whole);
    check(numbers.size() <= 2 && (numbers.size() < 2 || numbers.first() != numbers.last()));
    for (const QString& number : numbers)
        check(uuidNumber(number) && !number.isEmpty());
    for (const QJsonValue& value : whole)
        check(uuidNumber(redfish::uuidNumberOf(value)));
    return 0;
}
