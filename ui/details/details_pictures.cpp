// The details view's alert list of a machine of this PC and the picture box of either kind.
#include "ui/details/details_view.h"

#include "core/alerts/screen_watch.h"
#include "core/server/history_answers.h"
#include "core/server/server_client.h"
#include "ui/details/alert_picture_bytes.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace zorv::ui {

void DetailsView::rebuildOwnAlerts()
{
    shownActivity.clear();
    pictures.clear();
    activityRemark.clear();
    core::DeviceActivity kept;
    if (screenWatch)
        for (const core::ScreenWatch::Event& event : screenWatch->stateOf(machineId)) {
            core::DeviceActivity::Entry entry;
            entry.time = double(event.at.toSecsSinceEpoch());
            entry.event = QStringLiteral("alert");
            entry.watch = event.watch;
            entry.back = event.back;
            entry.minutes = event.minutes;
            entry.picture = event.stamp;
            if (event.pictureAt.isValid())
                entry.pictureAt = double(event.pictureAt.toSecsSinceEpoch());
            kept.entries.append(entry);
        }
    takeActivity(activityShown(kept, true, watchable));
    Q_EMIT changed();
}

void DetailsView::showPicture(int row)
{
    if (!administrator() || machineId.isEmpty() || row < 0 || row >= pictures.size() || pictures.at(row).id.isEmpty())
        return;
    const PictureReference reference = pictures.at(row);
    const quint64 number = ++pictureNumber;
    shownPicture = QImage();
    pictureState = {
        {QStringLiteral("open"), true},
        {QStringLiteral("title"), reference.title},
        {QStringLiteral("at"), reference.at.isEmpty() ? QString() : tr("Seen by the wall %1.").arg(reference.at)},
        {QStringLiteral("state"), QStringLiteral("loading")},
        {QStringLiteral("problem"), QString()},
    };
    Q_EMIT pictureChanged();
    const QPointer<DetailsView> self(this);
    if (client) {
        client->askAlertPicture(machineId, reference.id, [self, number](base::Result<QByteArray> answer) {
            if (!self)
                return;
            if (answer)
                self->pictureCame(number, std::move(answer).value(), nullptr);
            else
                self->pictureCame(number, std::nullopt, &answer.error());
        });
    } else if (screenWatch) {
        screenWatch->askPicture(machineId, reference.id, [self, number](std::optional<QByteArray> bytes) {
            if (!self)
                return;
            const base::Error none("no_picture", "");
            self->pictureCame(number, bytes, bytes ? nullptr : &none);
        });
    }
}

void DetailsView::closePicture()
{
    closeThePicture();
}

// Drops every answer still owed for a picture, and empties the box where it held anything.
void DetailsView::closeThePicture()
{
    ++pictureNumber;
    if (pictureState.isEmpty() && shownPicture.isNull())
        return;
    pictureState.clear();
    shownPicture = QImage();
    Q_EMIT pictureChanged();
}

void DetailsView::pictureCame(quint64 number, std::optional<QByteArray> bytes, const base::Error* error)
{
    if (number != pictureNumber)
        return;
    if (error) {
        const bool gone = error->is("no_picture") || error->is("not_found");
        pictureState.insert(QStringLiteral("state"), gone ? QStringLiteral("gone") : QStringLiteral("failed"));
        pictureState.insert(QStringLiteral("problem"), error->messageText());
        Q_EMIT pictureChanged();
        return;
    }
    const QPointer<DetailsView> self(this);
    QThreadPool::globalInstance()->start([self, number, bytes = std::move(*bytes)] {
        const QImage image = alertPictureFrom(bytes);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, number, image] {
                if (self)
                    self->pictureDecoded(number, image);
            },
            Qt::QueuedConnection);
    });
}

void DetailsView::pictureDecoded(quint64 number, const QImage& image)
{
    if (number != pictureNumber || pictureState.value(QStringLiteral("open")) != QVariant(true))
        return;
    shownPicture = image;
    pictureState.insert(QStringLiteral("state"), image.isNull() ? QStringLiteral("failed") : QStringLiteral("shown"));
    pictureState.insert(QStringLiteral("problem"),
                        image.isNull() ? tr("The server sent a picture that could not be shown.") : QString());
    Q_EMIT pictureChanged();
}

} // namespace zorv::ui
