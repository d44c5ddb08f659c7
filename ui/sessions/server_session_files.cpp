// A window's server files view served by its session: each request goes to the session's server
// source, a sealed export only once the app password approved it, and none while this PC only
// shows the wall.
#include "ui/sessions/server_session.h"

#include "base/wiped_text.h"
#include "ui/lock/app_lock.h"
#include "ui/serverfiles/files_view.h"
#include "ui/sessions/server_source.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace zorv::ui {

namespace {

base::Error notSent(const char* text)
{
    return base::Error(QStringLiteral("devozid:not_sent"), QCoreApplication::translate("Session", text));
}

base::Error onlyShows()
{
    return notSent("This PC only shows the wall: nothing is done from it. Nothing was sent.");
}

// A secret handed over by the view, in a buffer of its own that is wiped once it is let go.
base::WipedText ownCopy(const QString& given)
{
    QString own(given.constData(), given.size());
    return base::WipedText(own);
}

// An answer known at once reaches the view from the event loop, after its request returned.
template <typename Answer>
void answerLater(const QPointer<FilesView>& view, Answer answer)
{
    QTimer::singleShot(0, view.data(), [view, answer = std::move(answer)]() mutable {
        if (view)
            answer(*view);
    });
}

// The passphrase and the password of an export that waits for the app password.
struct HeldExport {
    base::WipedText passphrase;
    base::WipedText password;
};

} // namespace

void ServerSession::serve(FilesView& files)
{
    const QPointer<FilesView> view(&files);

    const auto send = [this, view](std::uint64_t turn, const QStringList& parts, base::WipedText passphrase,
                                   base::WipedText password) {
        serverSource->exportWall(
            view, parts, std::move(passphrase), std::move(password),
            [view, turn](base::Result<core::WallFile> file) {
                if (view)
                    view->afterExport(turn, std::move(file));
            },
            [view] {
                if (view)
                    view->reset();
            });
    };
    connect(&files, &FilesView::exportAsked, this,
            [this, view, send](quint64 turn, const QStringList& parts, const QString& passphrase,
                               const QString& password) {
                if (merged->onlyShows()) {
                    answerLater(view, [turn](FilesView& asking) { asking.afterExport(turn, onlyShows()); });
                    return;
                }
                if (!appLock || passphrase.isEmpty()) {
                    send(turn, parts, ownCopy(passphrase), ownCopy(password));
                    return;
                }
                auto held = std::make_shared<HeldExport>(HeldExport{ownCopy(passphrase), ownCopy(password)});
                const QPointer<ServerSession> self(this);
                const bool asked = appLock->approveExport(view, [self, view, turn, parts, held, send] {
                    if (!self || !view || view->currentTurn() != turn
                        || view->waiting() != FilesView::Waiting::Exporting || self->merged->onlyShows())
                        return;
                    send(turn, parts, std::move(held->passphrase), std::move(held->password));
                });
                if (!asked)
                    answerLater(view, [turn](FilesView& asking) {
                        asking.afterExport(turn, notSent("Finish the other app password request first."));
                    });
            });

    connect(&files, &FilesView::readAsked, this,
            [this, view](quint64 turn, const QByteArray& file, const QString& passphrase) {
                if (merged->onlyShows()) {
                    answerLater(view, [turn](FilesView& asking) { asking.afterRead(turn, onlyShows()); });
                    return;
                }
                serverSource->readFile(
                    view, file, ownCopy(passphrase),
                    [view, turn](base::Result<core::FileContents> read) {
                        if (view)
                            view->afterRead(turn, std::move(read));
                    },
                    [view] {
                        if (view)
                            view->reset();
                    });
            });

    connect(&files, &FilesView::takeAsked, this,
            [this, view](quint64 turn, const QByteArray& file, const QString& passphrase, const QStringList& parts) {
                if (merged->onlyShows()) {
                    answerLater(view, [turn](FilesView& asking) { asking.afterTaking(turn, onlyShows()); });
                    return;
                }
                serverSource->takeFile(
                    view, file, ownCopy(passphrase), parts,
                    [view, turn](base::Result<core::Taken> taken) {
                        if (view)
                            view->afterTaking(turn, std::move(taken));
                    },
                    [view] {
                        if (view)
                            view->reset();
                    });
            });

    connect(this, &ServerSession::wallWasLeft, &files, &FilesView::reset);
    connect(merged.get(), &MergedWall::onlyShowsChanged, &files, [this, view] {
        if (view && merged->onlyShows())
            view->reset();
    });

    if (!appLock)
        return;
    const QPointer<AppLock> lock(appLock);
    connect(&files, &FilesView::changed, appLock, [lock, view] {
        if (lock && view && !view->isBusy())
            lock->forgetAsker(view);
    });
    QObject* const asker = &files;
    connect(&files, &QObject::destroyed, appLock, [lock, asker] {
        if (lock)
            lock->forgetAsker(asker);
    });
    connect(appLock, &AppLock::approvalCancelled, &files, [view](QObject* owner) {
        if (view && owner == view)
            view->reset();
    });
}

} // namespace zorv::ui
