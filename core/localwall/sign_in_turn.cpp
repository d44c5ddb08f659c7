#include "core/localwall/sign_in_turn.h"

#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_words.h"

#include <QPointer>

namespace zorv::core {

SignInTurn::SignInTurn(std::shared_ptr<SignInPacing> pacing, SignInPacing::Key key, SignInPacing::Paces bases)
    : own(std::move(pacing))
    , key(std::move(key))
    , bases(bases)
{
}

SignInPacing& SignInTurn::pacing() const
{
    return own ? *own : SignInPacing::shared();
}

void SignInTurn::take(QObject* context, std::function<void()> waits,
    std::function<void(std::optional<base::Error>)> go)
{
    answerSoon(context, [this, context, waits = std::move(waits), go = std::move(go)]() mutable {
        check(context, std::move(waits), std::move(go));
    });
}

void SignInTurn::check(QObject* context, std::function<void()> waits,
    std::function<void(std::optional<base::Error>)> go)
{
    SignInPacing& kept = pacing();
    if (kept.waitLeft(key) == 0) {
        ticket = kept.startTry(key, bases);
        return go(std::nullopt);
    }
    if (kept.anotherUnderWay(key)) {
        waits();
        QPointer<QObject> guard(context);
        kept.callWhenDue(key, context, kept.waitLeft(key) + 5,
            [this, guard, context, waits = std::move(waits), go = std::move(go)]() mutable {
                if (guard)
                    check(context, std::move(waits), std::move(go));
            });
        return;
    }
    if (kept.wrongCount(key) > 0)
        return go(loginRejected());
    go(noSignIn(QStringLiteral("a sign-in to it is under way, or the last one came to nothing")));
}

void SignInTurn::signedIn()
{
    if (ticket)
        pacing().forget(key);
    ticket.reset();
}

void SignInTurn::wrongPassword()
{
    if (ticket)
        pacing().wrongPassword(key, bases);
    ticket.reset();
}

void SignInTurn::failed(const base::Error& error)
{
    if (!ticket)
        return;
    if (SignInPacing::counts(error))
        pacing().failedToAsk(key, bases, *ticket);
    else
        pacing().undoTry(key, *ticket);
    ticket.reset();
}

} // namespace zorv::core
