#include "ui/control/screen_capture.h"

#include "core/alerts/alert_files.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/live/video_host.h"
#include "ui/shell/file_door.h"
#include "ui/wall/wall_view.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickWindow>

namespace zorv::ui {

namespace {

QString said(const char* text)
{
    return QCoreApplication::translate("ScreenCapture", text);
}

// A chosen path without the dots and blanks at its end, which some file systems drop.
QString tidied(QString path)
{
    while (!path.isEmpty() && (path.back() == u'.' || path.back() == u' '))
        path.chop(1);
    return path;
}

} // namespace

ScreenCapture::ScreenCapture(QQuickItem* parent) : QQuickItem(parent)
{
    wait.setSingleShot(true);
    wait.setInterval(pictureWait);
    connect(&wait, &QTimer::timeout, this, [this] { finish(said("The displayed picture could not be copied."), false); });
    connect(this, &QQuickItem::visibleChanged, this, &ScreenCapture::reconsider);
    connect(this, &QQuickItem::enabledChanged, this, &ScreenCapture::reconsider);
    connect(this, &QQuickItem::windowChanged, this, &ScreenCapture::followWindow);
}

ScreenCapture::~ScreenCapture() = default;

template <typename Held, typename Watch>
void ScreenCapture::hold(QPointer<Held>& held, Held* next, QList<QMetaObject::Connection>& watch, Watch watchMore)
{
    if (next == held)
        return;
    drop();
    Q_EMIT changed();
    for (const auto& connection : std::as_const(watch))
        disconnect(connection);
    watch.clear();
    held = next;
    if (next) {
        watch = watchMore(next);
        // A view object that goes takes any capture with it.
        watch << connect(next, &QObject::destroyed, this, [this] {
            drop();
            Q_EMIT changed();
        });
    }
    Q_EMIT changed();
}

void ScreenCapture::setView(WallView* view)
{
    hold(wall, view, wallWatch, [this](WallView* next) {
        QList<QMetaObject::Connection> watch;
        for (auto signal : {&WallView::enlargedChanged, &WallView::enlargedCardChanged, &WallView::liveStreamChanged,
                            &WallView::unseenChanged, &WallView::displayingChanged, &WallView::coveredChanged})
            watch << connect(next, signal, this, &ScreenCapture::reconsider);
        return watch;
    });
}

void ScreenCapture::setActions(ActionsView* actions)
{
    hold(actionsView, actions, actionsWatch, [this](ActionsView* next) {
        return QList<QMetaObject::Connection>{connect(next, &ActionsView::allowedChanged, this, &ScreenCapture::reconsider)};
    });
}

void ScreenCapture::setControl(ControlView* control)
{
    hold(controlView, control, controlWatch, [this](ControlView* next) {
        return QList<QMetaObject::Connection>{connect(next, &ControlView::changed, this, &ScreenCapture::reconsider)};
    });
}

bool ScreenCapture::canTake() const
{
    if (!wall || !actionsView)
        return false;
    if (!actionsView->allowed())
        return false;
    if (wall->enlarged().isEmpty())
        return false;
    if (!wall->enlargedCard().value(QStringLiteral("actable")).toBool())
        return false;
    if (wall->unseen() || wall->displaying() || wall->covered())
        return false;
    if (!isVisible() || !isEnabled())
        return false;
    if (controlView && (controlView->on() || controlView->asking()))
        return false;
    const QQuickWindow* shownIn = window();
    return shownIn == nullptr || (shownIn->isVisible() && shownIn->visibility() != QWindow::Minimized);
}

std::uint32_t ScreenCapture::shownStream() const
{
    if (!wall)
        return 0;
    if (wall->liveStream() != 0)
        return wall->liveStream();
    return wall->enlargedCard().value(QStringLiteral("stream")).toUInt();
}

bool ScreenCapture::possible() const
{
    return !capturing && !choosing && canTake() && shownStream() != 0;
}

bool ScreenCapture::stillAsked(std::uint64_t asked) const
{
    return asked == number && capturing && canTake() && wall->enlarged() == machineKey && shownStream() == stream;
}

void ScreenCapture::request(bool toClipboard)
{
    if (capturing || choosing || !canTake() || shownStream() == 0)
        return;
    capturing = true;
    machineKey = wall->enlarged();
    stream = shownStream();
    const std::uint64_t asked = ++number;
    wait.start();
    const QPointer<ScreenCapture> self(this);
    Q_EMIT changed();
    if (!self || !stillAsked(asked))
        return;
    VideoHost* host = window() ? VideoHost::of(window()) : nullptr;
    if (host == nullptr) {
        deliver(asked, toClipboard, QImage());
        return;
    }
    host->grab(static_cast<int>(stream), [self, asked, toClipboard](QImage picture) {
        if (self)
            self->deliver(asked, toClipboard, picture);
    });
}

void ScreenCapture::deliver(std::uint64_t asked, bool toClipboard, const QImage& picture)
{
    if (!stillAsked(asked))
        return;
    wait.stop();
    if (picture.isNull()) {
        finish(said("There is no displayed picture to copy yet."), false);
        return;
    }
    const QPointer<ScreenCapture> self(this);
    if (toClipboard) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        bool copied = false;
        if (clipboard != nullptr) {
            clipboard->setImage(picture, QClipboard::Clipboard);
            copied = clipboard->ownsClipboard();
        }
        if (self && stillAsked(asked))
            finish(copied ? said("Screenshot copied to clipboard.") : said("The screenshot could not be copied."), copied);
        return;
    }

    const QString suggested =
        QStringLiteral("zorv-screenshot-%1.png").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // The window's own box; it opens without the window should the window go first.
    const FileDoor door = qtFileDoor(window());
    choosing = true;
    Q_EMIT changed();
    if (!self)
        return;
    if (!stillAsked(asked)) {
        choosing = false;
        Q_EMIT changed();
        return;
    }
    const base::Result<QString> chosen = door.save(suggested);
    if (!self)
        return;
    choosing = false;
    Q_EMIT changed();
    if (!self || !stillAsked(asked))
        return;
    if (!chosen.ok()) {
        finish(said("The screenshot file could not be chosen."), false);
        return;
    }
    if (chosen.value().isEmpty()) {
        finish(QString(), false);
        return;
    }
    const QString path = tidied(chosen.value());
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        finish(said("Choose a filename ending in .png."), false);
        return;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        finish(said("The screenshot could not be prepared."), false);
        return;
    }
    if (!stillAsked(asked))
        return;
    const bool written = core::writeWholeFile(path, bytes, core::Readers::asTheFileHad);
    finish(written ? said("Screenshot saved.") : said("The screenshot could not be saved."), written);
}

void ScreenCapture::finish(const QString& text, bool good)
{
    ++number;
    wait.stop();
    capturing = false;
    machineKey.clear();
    stream = 0;
    const QPointer<ScreenCapture> self(this);
    Q_EMIT changed();
    if (self && !text.isEmpty() && actionsView)
        actionsView->tell(text, good);
}

void ScreenCapture::drop()
{
    ++number;
    wait.stop();
    capturing = false;
    machineKey.clear();
    stream = 0;
}

void ScreenCapture::reconsider()
{
    if (capturing && !stillAsked(number))
        drop();
    Q_EMIT changed();
}

void ScreenCapture::followWindow(QQuickWindow* shownIn)
{
    drop();
    Q_EMIT changed();
    disconnect(windowWatch);
    if (shownIn != nullptr)
        windowWatch = connect(shownIn, &QWindow::visibilityChanged, this, &ScreenCapture::reconsider);
}

} // namespace zorv::ui
