#include "core/drivers/redfish/redfish_setup_answer.h"

#include "core/drivers/redfish/redfish_boot.h"
#include "core/drivers/redfish/redfish_commands.h"
#include "core/drivers/redfish/redfish_console_answers.h"
#include "core/drivers/redfish/redfish_tasks.h"

#include <QJsonDocument>

namespace zorv::core::redfish {

SetupChangeAnswer setupChangeAnswer(int status, const QByteArray& sentTag, const QByteArray& body,
                                    const QByteArray& location)
{
    SetupChangeAnswer answer;
    if ((status == 412 || status == 428) && sentTag != "*") {
        answer.kind = SetupChangeAnswer::Kind::outdatedTag;
        return answer;
    }
    if (status >= 400 && status <= 499) {
        answer.kind = SetupChangeAnswer::Kind::refused;
        answer.refusal = commandVerdict(status, body).error();
        return answer;
    }
    answer.queued = status == 202 || !location.isEmpty() || saysItIsATask(body);
    if (status != 200 && status != 202 && status != 204) {
        QString words = errorWords(body);
        if (words.isEmpty())
            words = QStringLiteral("HTTP %1").arg(status);
        answer.failure = QStringLiteral("Nothing was restarted: the controller answered the BIOS setup boot override "
                                        "with %1 (%2)")
                             .arg(status >= 500 ? QStringLiteral("an error of its own")
                                                : QStringLiteral("an answer a change does not have"),
                                  words);
        return answer;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (status == 204 || (status == 200 && document.isObject() && isOnceIntoSetup(document.object()))) {
        answer.kind = SetupChangeAnswer::Kind::set;
        return answer;
    }
    answer.kind = SetupChangeAnswer::Kind::taken;
    if (answer.queued)
        answer.task = taskToFollow(location, body);
    return answer;
}

} // namespace zorv::core::redfish
