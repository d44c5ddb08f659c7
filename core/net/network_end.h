#pragma once

#include <memory>

class QNetworkAccessManager;
class QObject;
class QThread;

namespace zorv::core {

// The process's "Zorv network end" thread, on which network objects are destroyed away
// from the thread that used them (a network access manager waits for its own worker when
// it goes). Started on first use; null while no application object exists and once the
// application object is being destroyed, when its exit routine quits the thread and waits
// for it (objects handed over by then are deleted first). Any thread.
QThread* networkEnd();

// Ends a network object that the caller owns and hands over. An object of the calling
// thread has its network replies deleted at once (ending their transfers and signals) and
// is then moved to the network end thread and deleted there, or deleted at once when there
// is no such thread. An object that lives on another thread is deleted later by that
// thread (never from this one). Null does nothing.
void endOnNetworkEnd(QObject* object);

struct EndOnNetworkEnd {
    void operator()(QObject* object) const { endOnNetworkEnd(object); }
};

// A network access manager that ends on the network end thread when its owner lets it go.
using NetworkAccess = std::unique_ptr<QNetworkAccessManager, EndOnNetworkEnd>;

// A new parentless QNetworkAccessManager on the calling thread, owned by the caller.
NetworkAccess makeNetworkAccess();

} // namespace zorv::core
