#include "ui/sessions/session_view.h"

#include <QQmlEngine>

namespace zorv::ui {

SessionView::SessionView(QObject* parent)
    : QObject(parent)
{
}

SessionView::~SessionView() = default;

void SessionView::set(const State& state)
{
    if (state == held)
        return;
    held = state;
    Q_EMIT changed();
}

void SessionView::setSources(const QVariantList& sources, const QString& source, bool canChooseSource)
{
    if (sources == sourceList && source == chosen && canChooseSource == mayChoose)
        return;
    sourceList = sources;
    chosen = source;
    mayChoose = canChooseSource;
    Q_EMIT sourcesChanged();
}

void SessionView::setSourceTree(const QVariantList& rows)
{
    if (rows == tree)
        return;
    tree = rows;
    Q_EMIT sourceTreeChanged();
}

void SessionView::openMachine(const QString& scope, const QString& machine)
{
    Q_EMIT machineAsked(scope, machine);
}

void SessionView::chooseSource(const QString& source)
{
    Q_EMIT sourceAsked(source);
}

void SessionView::connectTo(const QString& address)
{
    Q_EMIT connectAsked(address);
}

void SessionView::signIn(const QString& name, const QString& password, const QString& code, bool keepSignedIn)
{
    Q_EMIT signInAsked(name, password, code, keepSignedIn);
}

void SessionView::trustCertificate()
{
    Q_EMIT trustAsked();
}

void SessionView::signOut()
{
    Q_EMIT signOutAsked();
}

void SessionView::anotherServer()
{
    Q_EMIT anotherServerAsked();
}

void SessionView::goToOwnWall()
{
    Q_EMIT ownWallAsked();
}

void SessionView::openPage()
{
    Q_EMIT pageAsked();
}

void SessionView::stopTrying()
{
    Q_EMIT stopTryingAsked();
}

void registerSessionView()
{
    qmlRegisterUncreatableType<SessionView>("Zorv", 1, 0, "SessionView",
                                            QStringLiteral("The screens are handed this by the program."));
}

} // namespace zorv::ui
