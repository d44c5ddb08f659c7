#include "core/drivers/redfish/redfish_setup.h"

namespace zorv::core::redfish {

QString mayBeSetSentence()
{
    return QStringLiteral("the BIOS setup boot override may be set and could not be cleared, so the next boot may land "
                          "in the BIOS setup");
}

QString anotherToolsSentence(const QString& override)
{
    return QStringLiteral("the boot override is another tool's now (%1), and was left as it is").arg(override);
}

QString lookAgainSentence()
{
    return QStringLiteral("Look at the server's boot override, or start into BIOS setup again.");
}

base::Error failureAfterClearing(const QString& sentence, const std::optional<QString>& cleared)
{
    if (!cleared)
        return base::Error(QStringLiteral("action_failed"),
                           sentence + QStringLiteral("; the BIOS setup boot override was cleared again."));
    if (*cleared == mayBeSetSentence())
        return base::Error(QStringLiteral("timeout"),
                           sentence + QStringLiteral("; ") + *cleared + QStringLiteral(". ") + lookAgainSentence());
    return base::Error(QStringLiteral("action_failed"), sentence + QStringLiteral("; ") + *cleared + u'.');
}

base::Error powerChangeFailure(const base::Error& error, const std::optional<QString>& cleared)
{
    const QString why = error.messageText();
    if (!cleared)
        return base::Error(error.codeText(),
            QStringLiteral("Nothing was done: the power change did not go through (%1); the BIOS setup boot override "
                           "was cleared again.").arg(why));
    if (*cleared == mayBeSetSentence())
        return base::Error(QStringLiteral("timeout"), QStringLiteral("The power change did not go through (%1); %2. %3")
                                                        .arg(why, *cleared, lookAgainSentence()));
    return base::Error(error.codeText(),
                       QStringLiteral("Nothing was done: the power change did not go through (%1); %2.").arg(why, *cleared));
}

base::Error setupReadFailure(const base::Error& error)
{
    if (error.is("timeout") || error.is("dropped"))
        return base::Error(QStringLiteral("action_failed"),
                           QStringLiteral("Nothing was done: the controller could not be read (") + error.messageText()
                               + QStringLiteral(")."));
    return error;
}

QString queuedSentence(bool taskDone)
{
    return taskDone
        ? QStringLiteral("The controller queued the change: it may still be made later, whatever its task says. Look at "
                         "the server's boot override in its BMC before you rely on it.")
        : QStringLiteral("The controller queued the change, and Zorv cannot follow it to its end: it may still be made "
                         "later. Look at the server's boot override in its BMC before you rely on it.");
}

QString answerLostSentence()
{
    return QStringLiteral("The controller's answer to the change did not come, so it may have queued it, and Zorv cannot "
                          "follow it to its end: it may still be made later. Look at the server's boot override in its "
                          "BMC before you rely on it.");
}

QString queuedMarkUnwrittenSentence()
{
    return QStringLiteral("Zorv could not write down that the controller queued this change (check the free space and "
                          "the folder of Zorv's settings): the server's card says it until Zorv ends, and after a "
                          "restart of Zorv nothing would.");
}

} // namespace zorv::core::redfish
