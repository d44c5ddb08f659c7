#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace zorv::core {

// The one object of its kind for the calling thread, kept in `own` (a thread_local of the
// caller) and made by `make` (given the parent) on first use: a child of the application
// object on the application's thread, so it ends with it; on any other thread parentless and
// deleted when the thread finishes.
template <class T, class Make>
T& threadOwned(QPointer<T>& own, Make make)
{
    if (!own) {
        QCoreApplication* application = QCoreApplication::instance();
        QThread* thread = QThread::currentThread();
        if (application && application->thread() == thread) {
            own = make(application);
        } else {
            own = make(nullptr);
            T* made = own;
            QObject::connect(thread, &QThread::finished, made, [made] { delete made; }, Qt::DirectConnection);
        }
    }
    return *own;
}

} // namespace zorv::core
