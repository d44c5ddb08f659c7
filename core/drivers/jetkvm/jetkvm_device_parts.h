#pragma once

#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/net/http_post_line.h"
#include "core/wall/carried_image.h"

#include <QMetaObject>

// The records a JetKVM device keeps for the steps that wait, held by std::shared_ptr so that a
// late answer finds them alive.

namespace zorv::core {

// One way to the signalling line.
struct JetKvmDevice::Road {
    LineAnswer then;
    bool retried = false;  // the line refused the session once and a fresh sign-in followed
    bool mustKnow = false; // the JetKVM must say which it is
    std::optional<QString> number; // what "/device" said
    QMetaObject::Connection letIn;
    QMetaObject::Connection ended;
};

// One question of which JetKVM answers.
struct JetKvmDevice::Identifying {
    std::function<void(base::Result<Identity>)> done;
    bool finished = false;
    QString version;
    std::optional<QString> number;
};

// One sign-in request in flight; it tells the pacing how the try ended even when the device
// is gone by then.
struct JetKvmDevice::SignInOut {
    QPointer<JetKvmDevice> device;
    QPointer<DeviceAsker> asker;
    std::shared_ptr<SignInPacing> pacing;
    SignInPacing::Key key;
    SignInPacing::Paces bases;
    SignInPacing::Try tried;
    qint64 retryAfterCap = 0;
};

// The verdict on one sign-in answer.
struct JetKvmDevice::SignInCame {
    enum Kind { transportFailed = 0, noVerdict = 1, wrongPassword = 2, tooMany = 3, noPasswordNeeded = 4, signedIn = 5 };
    Kind kind = transportFailed;
    bool answered = false; // an HTTP status came
    base::Error error;
    QByteArray token;
};

// One image carried from a file of this PC to the JetKVM's own storage.
struct JetKvmDevice::Upload {
    QString name;
    qint64 size = 0;
    qint64 sent = 0; // 0..size
    bool stopped = false;
    std::shared_ptr<CarriedImage> carried;
    QPointer<HttpPostLine> line; // the line of the "/device" probe and the POST while they run
    std::function<void(base::Result<MediaUploaded>)> done; // taken out when the upload ends
};

namespace jetkvm {
// "not_set_up": nobody chose yet how the JetKVM is signed in to.
base::Error notSetUp();
// "auth_failed": the JetKVM refused the password.
base::Error passwordRejected();
} // namespace jetkvm

} // namespace zorv::core
