#include "ui/actions/actions_view.h"

#include "core/actions/own_action.h"
#include "ui/actions/action_menu.h"
#include "ui/actions/key_names.h"
#include "ui/actions/words.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zorv::ui {

namespace {

template <typename T>
bool store(T& held, const T& value)
{
    if (held == value)
        return false;
    held = value;
    return true;
}

} // namespace

ActionsView::ActionsView(QObject* parent, int noticeTimePercent)
    : QObject(parent)
    , notices_(nullptr, noticeTimePercent)
{
    clipboard = [] {
        const QClipboard* board = QGuiApplication::clipboard();
        return board ? board->text() : QString();
    };
    connect(&media_, &MediaView::told, this, &ActionsView::tell);
}

ActionsView::~ActionsView() = default;

QVariantList ActionsView::heldKeys() const
{
    return heldKeyChoices();
}

QVariantList ActionsView::otherKeys() const
{
    return otherKeyChoices();
}

void ActionsView::setAllowed(bool allowed)
{
    if (store(allowed_, allowed))
        Q_EMIT allowedChanged();
}

void ActionsView::setBusy(bool busy)
{
    if (store(busy_, busy))
        Q_EMIT busyChanged();
}

void ActionsView::setMenu(const QVariantMap& menu)
{
    if (store(menu_, menu))
        Q_EMIT menuChanged();
}

void ActionsView::setQuestion(const QVariantMap& question)
{
    if (store(question_, question))
        Q_EMIT questionChanged();
}

void ActionsView::setForm(const QVariantMap& form)
{
    if (store(form_, form))
        Q_EMIT formChanged();
}

void ActionsView::setRun(const QVariantMap& run)
{
    if (store(run_, run))
        Q_EMIT runChanged();
}

void ActionsView::useClipboard(ClipboardReader reader)
{
    clipboard = std::move(reader);
}

QString ActionsView::read(const QString& keys) const
{
    return keysLabel(keys);
}

void ActionsView::loadClipboard()
{
    const auto ready = [this] {
        return allowed_ && !busy_ && form_.value(QStringLiteral("kind")).toString() == u"text";
    };
    if (!ready() || !clipboard)
        return;
    const QVariantMap before = form_;
    const QString text = clipboard();
    if (!ready() || form_ != before)
        return;
    QString problem;
    if (text.isEmpty())
        problem = actionsText("The clipboard has no text to type.");
    else if (!isWholeText(text) || !core::isTypableText(text))
        problem = actionsText("The clipboard text cannot be typed. Use at most 2,000 characters and complete "
                              "Unicode characters. Nothing was sent.");
    QVariantMap withProblem = form_;
    withProblem.insert(QStringLiteral("problem"), problem);
    setForm(withProblem);
    if (problem.isEmpty() && ready() && form_ == withProblem)
        Q_EMIT clipboardLoaded(text);
}

void ActionsView::tell(const QString& said, bool good)
{
    notices_.tell(good ? Notices::Ok : Notices::Error, said);
}

void ActionsView::tellWhenSeen(const QString& said, bool good)
{
    notices_.tellWhenSeen(good ? Notices::Ok : Notices::Error, said);
}

} // namespace zorv::ui
