// fuzz-max-len: 16384
// A Redfish controller's answer as it may come: its first line as a header value (an entity
// tag, a Location), the rest as the body, read under several statuses by every reader of the
// driver: resources and errors, sessions, actions and allowable values, the boot override,
// entity tags, tasks and their monitors, sensors and fans, and the card's status (with a
// critical fault seen a moment ago when the first line is not empty).
#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_boot.h"
#include "core/drivers/redfish/redfish_commands.h"
#include "core/drivers/redfish/redfish_readers.h"
#include "core/drivers/redfish/redfish_tasks.h"
#include "core/rules/redfish_paths.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QString system1 = QStringLiteral("/redfish/v1/Systems/1");

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// An entity tag given out is one as HTTP writes it, at most 128 characters between its quotes.
void checkTag(const QByteArray& tag)
{
    static const QRegularExpression shape(QStringLiteral("\\A(?:W/)?\"[\\x21\\x23-\\x7E]{0,128}\"\\z"));
    check(tag.isEmpty() || shape.match(QString::fromLatin1(tag)).hasMatch());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\n');
    const QByteArray header = cut < 0 ? QByteArray() : bytes.left(cut);
    const QByteArray body = cut < 0 ? bytes : bytes.mid(cut + 1);

    for (int status : {200, 202, 204, 400, 404, 412, 500}) {
        const auto resource = redfish::answerObject(system1, status, body);
        check(!resource.ok() || status == 200);
        const auto verdict = redfish::commandVerdict(status, body);
        check(verdict.ok() == (status == 200 || status == 202 || status == 204));
        for (const QString& followed : QStringList{system1, QStringLiteral("/redfish/v1/TaskService/Tasks/1"),
                                                   QStringLiteral("/redfish/v1/TaskService/Tasks/1/Monitor")}) {
            const redfish::TaskWord word = redfish::taskWord(followed, status, body, system1);
            check(word.reason.size() <= 200);
        }
    }
    check(redfish::errorWords(body).size() <= 200);
    const QString task = redfish::taskToFollow(header, body);
    check(task.isEmpty() || task.startsWith(QLatin1String("/redfish/v1/TaskService/")));
    const QString session = redfish::sessionPathOf(header, body);
    check(session.isEmpty() || session.startsWith(QLatin1String("/redfish/v1/SessionService/Sessions/")));

    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    checkTag(redfish::etagOf(header, object));
    const auto [enabled, target] = redfish::overrideOf(object);
    check(enabled.size() <= 30 && target.size() <= 30 && enabled == enabled.toLower());
    const QString foreign = redfish::foreignOverride(object);
    check(foreign.isEmpty() || !redfish::isOnceIntoSetup(object));
    check(!(redfish::isOnceIntoSetup(object) && redfish::isEveryBootSetup(object)));
    if (const std::optional<bool> off = redfish::overrideOff(object); off && *off)
        check(foreign.isEmpty());
    redfish::allowedEnablings(object);
    for (const QString& allowed : redfish::allowedTargets(object))
        check(allowed.size() <= 30);
    redfish::isThisChangesTask(QStringLiteral("/redfish/v1/TaskService/Tasks/1"), object, system1);
    redfish::monitorMatches(QStringLiteral("/redfish/v1/TaskService/Tasks/1"), object, redfish::pathOf(object.value(QLatin1String("TaskMonitor"))));
    const redfish::ActionOffer offer = redfish::actionOf(object, QLatin1String("#ComputerSystem.Reset"));
    redfish::firstAllowed({QStringLiteral("ForceRestart"), QStringLiteral("PowerCycle")}, offer.allowed.value_or(QStringList()));
    redfish::allowedResetTypes(object);
    redfish::locatorOf(object);
    const auto temperatures = redfish::temperaturesOf(object);
    const auto fans = redfish::fansOf(object);
    check(temperatures.size() <= 40 && fans.size() <= 40);
    redfish::temperatureReadingsOf(object);
    redfish::fanOf(object);
    const QString machine = redfish::machineOfSystem(object);
    check(machine.isEmpty() || machine.size() == 39);
    // The header line chooses whether a critical fault was seen a moment ago (it comes and
    // goes); what that look named is what this one names.
    const redfish::Looked looked = redfish::statusOf(object, temperatures, fans, QString(), QString(), false);
    const bool comesAndGoes = !header.isEmpty();
    const redfish::Looked again = redfish::statusOf(object, temperatures, fans, QString::fromUtf8(header.left(40)),
                                                    looked.criticalNow.value_or(QString()), comesAndGoes);
    check(!comesAndGoes || again.status.state == u"error");
    check(again.status.error.message.size() <= 300);
    redfish::itSays(object);
    return 0;
}
