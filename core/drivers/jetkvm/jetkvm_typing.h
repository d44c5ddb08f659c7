#pragma once

#include "base/result.h"
#include "core/input/us_key_strokes.h"
#include "core/wall/wall_records.h"

#include <QPointer>

#include <functional>
#include <vector>

namespace zorv::core {

class JetKvmConnection;

namespace jetkvm {

// The times of typing, in milliseconds.
struct TypingPaces {
    int answerLimit = 8000;     // a press's confirmation; every JSON-RPC press and release
    int pause = 4;              // after each release; how long a typed text's report is held
    int combinationHold = 50;   // how long a key combination's report is held
    int liveLineLimit = 5000;   // the wait for a live view's keys to leave first
};

// Presses the reports one after another on the machine behind the JetKVM: each one sent,
// confirmed, held, released and followed by a pause; over "hidrpc" where that is the
// connection's key road, else as JSON-RPC calls. Answers once through `done`: an empty Done, or
// an error that tells how far it got. A run whose last release could not be sent is a failure
// (the connection's successor releases the keys). `beforeKey` is called before each report;
// `shouldStop` is asked before each.
void typeKeys(QPointer<JetKvmConnection> connection, std::vector<KeyStroke> reports, bool fromText,
              const TypingPaces& paces, std::function<void()> beforeKey, std::function<bool()> shouldStop,
              std::function<void(base::Result<Done>)> done);

} // namespace jetkvm

} // namespace zorv::core
