#pragma once

#include "base/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zorv::core::redfish {

// What a controller's HTTP answer to the BIOS setup boot override's PATCH says: a free reader
// of the status, the body and the Location header, with no state of the start it answers.
struct SetupChangeAnswer {
    enum class Kind {
        outdatedTag, // 412 or 428 to a change sent with a tag other than "*": read again, send again
        refused,     // another 4xx: nothing was done (`refusal`)
        failed,      // neither 200, 202 nor 204: it may have been taken (`failure`)
        set,         // 204, or 200 with a body showing the override once into setup
        taken,       // 200 or 202 otherwise: the override is looked for (or its task followed)
    };
    Kind kind = Kind::failed;
    // 202, a Location or a body that is a task: the change waits in the controller's queue.
    bool queued = false;
    std::optional<base::Error> refusal;
    QString failure; // "Nothing was restarted: …", whole
    QString task;    // for a queued change, the task to follow; may be empty
};

SetupChangeAnswer setupChangeAnswer(int status, const QByteArray& sentTag, const QByteArray& body,
                                    const QByteArray& location);

} // namespace zorv::core::redfish
