#pragma once

#include <QtCore/QtGlobal>

#include <functional>

class QObject;
class QString;
class QThread;

namespace zorv::core {

// Any thread. A new, started thread (high priority, named name) for one line's worker, or
// null: before the application object exists, once the program is ending, or when 4 or more
// earlier threads towards the same owner (host ":" port) were given back over 2 s ago and
// still run. The holder moves its worker there, the worker quits the thread when done, and
// the thread deletes itself once finished.
QThread* lineThread(const QString& name, const QString& ownerKey);

// Any thread. Notes that the holder let the thread go; it stays registered until it finishes.
void releaseLineThread(QThread* thread);

// Any thread. The one long-lived line thread (high priority, named "Zorv request lines") that
// lines carrying short requests now and then share, so that no thread is made and ended for
// each of their connections: started on first use, ended with the program, never quit or
// given back by its users. Null before the application object exists and once the program
// is ending.
QThread* sharedLineThread();

// Tests only: moves the registry's clock forward, so the 2 s rule is seen without waiting.
void advanceLineThreadClock(qint64 ms);
// Any thread. A worker was moved to the shared line thread, with what cuts its connection
// there (run on that thread once, when the program ends with the worker still there), or the
// worker has ended there.
void noteSharedLineWork(QObject* worker, std::function<void()> cut);
void endSharedLineWork(QObject* worker);
// Tests only: the line threads started and not yet finished, each worker still on the shared
// one counted as a thread of its own and the shared one itself not at all: 0 once every line
// has ended.
int lineThreadsRunning();

} // namespace zorv::core
