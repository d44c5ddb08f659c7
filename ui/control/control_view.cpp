#include "ui/control/control_view.h"

#include "core/input/key_codes.h"
#include "core/rules/names.h"
#include "core/store/settings_values.h"
#include "ui/live/picture_geometry.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QRectF>

#include <algorithm>

namespace zorv::ui {

ControlView::ControlView(QObject* parent)
    : QObject(parent)
{
}

void ControlView::setFace(const Face& face)
{
    if (face == shown)
        return;
    shown = face;
    Q_EMIT changed();
}

QString ControlView::leaveKeyName() const
{
    if (release == QLatin1String("scroll-lock"))
        return QCoreApplication::translate("Control", "Scroll Lock");
    if (release == QLatin1String("f12"))
        return QCoreApplication::translate("Control", "F12");
    return QCoreApplication::translate("Control", "Right Ctrl");
}

void ControlView::setReleaseKey(const QString& key)
{
    if (key == release || !core::isReleaseKey(key))
        return;
    Q_EMIT giveBackAsked();
    release = key;
    Q_EMIT releaseKeyChanged();
}

std::uint16_t ControlView::releaseUsage() const
{
    if (release == QLatin1String("scroll-lock"))
        return input::releaseScrollLock;
    if (release == QLatin1String("f12"))
        return input::releaseF12;
    return input::releaseRightControl;
}

QString ControlView::inASentence(const QString& name) const
{
    const QString quoted = core::quotedName(name);
    return quoted.isEmpty() ? QCoreApplication::translate("Control", "this machine") : quoted;
}

void ControlView::take()
{
    if (shown.takeoverPossible)
        Q_EMIT takeoverAsked();
    else
        Q_EMIT takeAsked();
}

void ControlView::answerTakeover(bool yes)
{
    Q_EMIT takeoverAnswered(yes);
}

void ControlView::giveBack()
{
    Q_EMIT giveBackAsked();
}

void ControlView::ctrlAltDel()
{
    Q_EMIT ctrlAltDelAsked();
}

void ControlView::setLocalInput(bool local)
{
    Q_EMIT localInputAsked(local);
}

void ControlView::tapKeys(const QVariantList& usages)
{
    QList<int> list;
    list.reserve(usages.size());
    for (const QVariant& usage : usages) {
        bool whole = false;
        const int value = usage.toInt(&whole);
        list.append(whole ? value : -1);
    }
    Q_EMIT keysTapped(list);
}

void ControlView::wentOn(bool byAKey)
{
    Q_EMIT wentOnSaid(byAKey);
}

void ControlView::pointerAt(double x, double y, double width, double height)
{
    const double pw = shown.pictureSize.width();
    const double ph = shown.pictureSize.height();
    if (pw < 1 || ph < 1 || width <= 0 || height <= 0) {
        Q_EMIT pointerMoved(-1, -1);
        return;
    }
    const double scale = std::min(width / pw, height / ph);
    const double left = (width - pw * scale) / 2;
    const double top = (height - ph * scale) / 2;
    Q_EMIT pointerMoved((x - left) / (pw * scale), (y - top) / (ph * scale));
}

void ControlView::pointerOver(double x, double y, double left, double top, double width, double height)
{
    const auto [across, down] = pointInPicture(x, y, QRectF(left, top, width, height));
    Q_EMIT pointerMoved(across, down);
}

void ControlView::button(int button, bool down)
{
    int number = 0;
    switch (button) {
    case 1: number = 1; break;
    case 2: number = 2; break;
    case 4: number = 3; break;
    case 8: number = 4; break;
    case 16: number = 5; break;
    default: return;
    }
    Q_EMIT buttonChanged(number, down);
}

void ControlView::wheel(int angleX, int angleY)
{
    Q_EMIT wheelTurned(angleX, angleY);
}

void ControlView::setRelative(bool relative)
{
    Q_EMIT relativeAsked(relative);
}

void registerControlView()
{
    qmlRegisterUncreatableType<ControlView>("Zorv", 1, 0, "ControlView",
                                            QStringLiteral("A window's control view is made by its window."));
}

} // namespace zorv::ui
