#include "core/wallfile/file_work.h"

#include <QMetaObject>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>

namespace zorv::core::exchange {

namespace {

std::atomic<bool>& underWay()
{
    static std::atomic<bool> flag{false};
    return flag;
}

base::Error noMemory()
{
    return base::Error("devozid:no_memory",
        "This PC does not have the memory free to work on the file. Close another program and try again.");
}

base::Error failed()
{
    return base::Error("devozid:failed", "The file could not be worked on.");
}

} // namespace

Sealing standardSealing()
{
    return Sealing{scrypt::Cost{131072, 8, 1}, systemDerive()};
}

bool workUnderWay()
{
    return underWay().load();
}

FileWork::FileWork(QObject* parent)
    : FileWork(standardSealing(), parent)
{
}

FileWork::FileWork(Sealing sealing, QObject* parent)
    : QObject(parent)
    , sealing(std::move(sealing))
{
}

FileWork::~FileWork()
{
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    if (busy)
        underWay().store(false);
}

void FileWork::open(std::shared_ptr<const QByteArray> file, const QString& passphrase, QObject* requester,
    Opened done)
{
    KeyMaker derive = sealing.derive;
    start<Content>(passphrase, requester, std::move(done),
        [file = std::move(file), derive](std::optional<base::WipedBytes>& secret, std::stop_token stop) {
            return openOnThread(file ? QByteArrayView(*file) : QByteArrayView(), secret, derive, std::move(stop));
        });
}

void FileWork::seal(const Content& content, const QString& passphrase, QObject* requester, Sealed done)
{
    Sealing copy = sealing;
    start<Written>(passphrase, requester, std::move(done),
        [content, copy](std::optional<base::WipedBytes>& secret, std::stop_token stop) {
            return writeSealed(content, secret, copy, std::move(stop));
        });
}

void FileWork::look(std::shared_ptr<const QByteArray> file, QObject* requester, Looked done)
{
    start<bool>(QString(), requester, std::move(done),
        [file = std::move(file)](std::optional<base::WipedBytes>&, std::stop_token) -> base::Result<bool> {
            return checkHead(file ? QByteArrayView(*file) : QByteArrayView());
        });
}

template <typename T>
void FileWork::start(const QString& passphrase, QObject* asker, std::function<void(base::Result<T>)> done,
    std::function<base::Result<T>(std::optional<base::WipedBytes>&, std::stop_token)> job)
{
    // The passphrase's one copy moves into the job and is zeroed where the job ends.
    auto secret = std::make_shared<std::optional<base::WipedBytes>>(base::WipedBytes::utf8Of(passphrase));
    if (!asker)
        return;
    QPointer<QObject> guard(asker);
    if (underWay().exchange(true)) {
        post<T>(guard, std::move(done), base::Error("busy", "Another file is being worked on. Try again in a moment."));
        return;
    }
    std::shared_ptr<std::function<void(base::Result<T>)>> held;
    try {
        held = std::make_shared<std::function<void(base::Result<T>)>>(std::move(done));
        FileWork* self = this;
        std::jthread next([self, secret, job = std::move(job)](std::stop_token stop) mutable {
            std::optional<base::Result<T>> result;
            try {
                result.emplace(job(*secret, std::move(stop)));
            } catch (const std::bad_alloc&) {
                result.emplace(noMemory());
            } catch (...) {
                result.emplace(failed());
            }
            secret.reset();
            auto carried = std::make_shared<base::Result<T>>(std::move(*result));
            QMetaObject::invokeMethod(self, [self, carried] { self->finish<T>(std::move(*carried)); },
                Qt::QueuedConnection);
        });
        // The thread held before has posted its result already: waiting for it is short.
        worker = std::move(next);
    } catch (const std::bad_alloc&) {
        underWay().store(false);
        if (held)
            done = std::move(*held);
        post<T>(guard, std::move(done), noMemory());
        return;
    } catch (const std::system_error&) {
        underWay().store(false);
        post<T>(guard, std::move(*held),
            base::Error("devozid:failed", "The system could not begin the work on the file. Try again in a moment."));
        return;
    } catch (...) {
        underWay().store(false);
        post<T>(guard, held ? std::move(*held) : std::move(done), failed());
        return;
    }
    waiting = held;
    requester = guard;
    busy = true;
}

template <typename T>
void FileWork::finish(base::Result<T> result)
{
    // The job is over; once its thread is gone, so are its copies of what it worked on, and the
    // asker's own are the last (its wipes are not kept from them by a copy still shared).
    if (worker.joinable())
        worker.join();
    auto done = std::static_pointer_cast<std::function<void(base::Result<T>)>>(std::move(waiting));
    waiting.reset();
    QPointer<QObject> asker = std::exchange(requester, nullptr);
    busy = false;
    underWay().store(false);
    if (asker && done && *done)
        (*done)(std::move(result));
}

template <typename T>
void FileWork::post(QPointer<QObject> asker, std::function<void(base::Result<T>)> done, base::Error error)
{
    auto carried = std::make_shared<std::pair<std::function<void(base::Result<T>)>, base::Error>>(
        std::move(done), std::move(error));
    QMetaObject::invokeMethod(this, [asker, carried] {
        if (asker && carried->first)
            carried->first(std::move(carried->second));
    }, Qt::QueuedConnection);
}

} // namespace zorv::core::exchange
