// One entry of settings.json's "actions": an action read from it keeps the rules of a stored
// entry, and is written back and read the same.
#include "core/actions/own_action.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>

using namespace zorv::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const std::optional<OwnAction> action = actionFromJson(QJsonValue(document.object()));
    if (!action)
        return 0;
    if (!isAcceptableAction(*action))
        __builtin_trap();
    const std::optional<OwnAction> again = actionFromJson(QJsonValue(actionToJson(*action)));
    if (!again || !(*again == *action))
        __builtin_trap();
    return 0;
}
