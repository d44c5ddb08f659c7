#include "core/secrets/sign_in_pacing.h"

#include "base/error.h"
#include "base/wiped_bytes.h"
#include "platform/crypto.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace zorv::core {
namespace {

constexpr qint64 sharedCapacity = 8192;
constexpr qint64 wrongSteps[] = {1, 5, 15, 60};

qint64 monotonicNow()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

// F, 2F, 4F, 8F, 16F, then 30F from k = 5 on.
qint64 backoff(qint64 failWait, qint64 k)
{
    const qint64 shift = std::clamp<qint64>(k, 0, 10);
    return std::min(30 * failWait, failWait * (qint64(1) << shift));
}

qint64 wrongWaitFor(qint64 wrongWait, qint32 noes)
{
    return wrongWait * wrongSteps[std::clamp(noes, 1, 4) - 1];
}

// Posts the waiter's call to its context's thread; it runs there at most once.
void callSoon(const std::shared_ptr<SignInPacing::Waiter>& waiter)
{
    QObject* context = waiter->context.data();
    if (waiter->done || !context)
        return;
    QMetaObject::invokeMethod(
        context,
        [waiter] {
            if (waiter->done)
                return;
            waiter->done = true;
            waiter->call();
        },
        Qt::QueuedConnection);
}

} // namespace

size_t qHash(const SignInPacing::Key& key, size_t seed)
{
    return qHash(key.digest, seed);
}

SignInPacing::SignInPacing(qint64 capacity, std::function<qint64()> clock)
    : capacity(capacity), clock(clock ? std::move(clock) : std::function<qint64()>(monotonicNow))
{
}

SignInPacing& SignInPacing::shared()
{
    static SignInPacing record(sharedCapacity, {});
    return record;
}

SignInPacing::Key SignInPacing::keyOf(QStringView road, const QUrl& address, QStringView user,
                                      QStringView secret)
{
    Key key;
    key.road = road.toString();
    key.address = address.toString(QUrl::FullyEncoded);
    key.user = user.toString();
    const base::WipedBytes joined = base::WipedBytes::joined({road, key.address, user, secret});
    key.digest = QByteArray(32, '\0');
    if (!platform::sha256(joined.view(), reinterpret_cast<unsigned char*>(key.digest.data())))
        key.digest = QCryptographicHash::hash(joined.view(), QCryptographicHash::Sha256);
    return key;
}

SignInPacing::State SignInPacing::stateOrNone(const Key& key) const
{
    const auto found = targets.constFind(key);
    return found == targets.cend() ? State{} : found->state;
}

bool SignInPacing::takeOut(const Key& key)
{
    const auto found = targets.find(key);
    if (found == targets.end())
        return false;
    order.erase(found->place);
    targets.erase(found);
    return true;
}

void SignInPacing::putBack(const Key& key, const State& state)
{
    order.push_back(key);
    targets.insert(key, Entry{state, std::prev(order.end())});
}

void SignInPacing::tell()
{
    if (changed)
        changed();
}

qint64 SignInPacing::note(const Key& key, qint32 noes, qint32 silent, qint64 wait, qint64 token,
                          bool replaceToken)
{
    const qint64 now = clock();
    const State old = stateOrNone(key);
    takeOut(key);
    State state;
    state.noes = noes;
    state.silent = silent;
    state.until = std::max(now + wait, old.until);
    state.token = replaceToken ? token : old.token;
    putBack(key, state);
    trim();
    wake(key);
    tell();
    return std::max(wait, old.until - now);
}

SignInPacing::Try SignInPacing::startTry(const Key& key, const Paces& paces)
{
    Try tried;
    if (const auto found = targets.constFind(key); found != targets.cend())
        tried.before = found->state;
    const State old = tried.before.value_or(State{});
    const qint64 wait = std::max(backoff(paces.failWait, old.silent), 2 * paces.tryTime);
    note(key, old.noes, old.silent + 1, wait, ++lastToken, true);
    tried.after = targets.value(key).state;
    return tried;
}

void SignInPacing::forget(const Key& key)
{
    if (takeOut(key))
        tell();
    wake(key);
}

void SignInPacing::undoTry(const Key& key, const Try& tried)
{
    const auto found = targets.constFind(key);
    if (found == targets.cend() || found->state.token == 0
        || found->state.token != tried.after.token)
        return;
    const bool untouched = found->state == tried.after;
    takeOut(key);
    if (tried.before && untouched) {
        State back = *tried.before;
        back.token = 0;
        putBack(key, back);
    }
    tell();
    wake(key);
}

qint64 SignInPacing::wrongPassword(const Key& key, const Paces& paces)
{
    const qint32 noes = stateOrNone(key).noes + 1;
    takeOut(key);
    return note(key, noes, 0, wrongWaitFor(paces.wrongWait, noes), 0, true);
}

bool SignInPacing::counts(const base::Error& failure)
{
    for (const char* neverWent :
         {"unreachable", "invalid", "line_made_anew", "cert_mismatch", "cert_invalid", "devozid:tls_damaged"}) {
        if (failure.is(neverWent))
            return false;
    }
    return true;
}

qint64 SignInPacing::failedToAsk(const Key& key, const Paces& paces, const Try& tried)
{
    const State now = stateOrNone(key);
    const bool ownTry = now.token != 0 && now.token == tried.after.token;
    if (ownTry)
        undoTry(key, tried);
    const qint32 silent = std::max(now.silent, 1);
    return note(key, now.noes, silent, backoff(paces.failWait, silent - 1), 0, ownTry);
}

qint64 SignInPacing::refused(const Key& key, const Paces& paces)
{
    const State now = stateOrNone(key);
    const qint32 silent = std::max(now.silent, 1);
    return note(key, now.noes, silent, backoff(paces.failWait, silent - 1), 0, false);
}

qint64 SignInPacing::failedBefore(const Key& key, const Paces& paces)
{
    const State now = stateOrNone(key);
    return note(key, now.noes, now.silent + 1, backoff(paces.failWait, now.silent), 0, false);
}

qint64 SignInPacing::holdFor(const Key& key, qint64 milliseconds, const Try& tried)
{
    undoTry(key, tried);
    return note(key, stateOrNone(key).noes, 0, milliseconds, 0, false);
}

bool SignInPacing::anotherUnderWay(const Key& key) const
{
    const auto found = targets.constFind(key);
    return found != targets.cend() && found->state.token != 0 && found->state.noes == 0
           && found->state.until > clock();
}

qint64 SignInPacing::waitLeft(const Key& key) const
{
    const auto found = targets.constFind(key);
    return found == targets.cend() ? 0 : std::max<qint64>(found->state.until - clock(), 0);
}

std::optional<SignInPacing::State> SignInPacing::stateOf(const Key& key) const
{
    const auto found = targets.constFind(key);
    if (found == targets.cend())
        return std::nullopt;
    return found->state;
}

qint32 SignInPacing::wrongCount(const Key& key) const
{
    return stateOrNone(key).noes;
}

void SignInPacing::callWhenDue(const Key& key, QObject* context, qint64 milliseconds,
                               std::function<void()> call)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->context = context;
    waiter->call = std::move(call);
    QList<std::shared_ptr<Waiter>>& list = waiters[key];
    list.removeIf([](const std::shared_ptr<Waiter>& w) { return w->done || !w->context; });
    list.append(waiter);
    if (context) {
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(milliseconds, 0)),
                           Qt::PreciseTimer, context, [waiter] {
                               if (waiter->done)
                                   return;
                               waiter->done = true;
                               waiter->call();
                           });
    }
    wake(key);
}

void SignInPacing::wake(const Key& key)
{
    const auto list = waiters.find(key);
    if (list == waiters.end())
        return;
    if (stateOrNone(key).token != 0)
        return;
    const QList<std::shared_ptr<Waiter>> woken = std::move(*list);
    waiters.erase(list);
    for (const std::shared_ptr<Waiter>& waiter : woken)
        callSoon(waiter);
}

void SignInPacing::trim()
{
    if (targets.size() <= capacity)
        return;
    const qint64 now = clock();
    for (auto at = order.begin(); at != order.end() && targets.size() > capacity;) {
        const Key key = *at++;
        const State state = targets.value(key).state;
        if (state.token != 0 || state.until > now || state.noes > 0)
            continue;
        takeOut(key);
        wake(key);
        tell();
    }
}

void SignInPacing::forgetSecret(const QUrl& address, QStringView user, QStringView secret)
{
    for (const QStringView road : {QStringView(u"login"), QStringView(u"session"), QStringView(u"web")}) {
        const Key key = keyOf(road, address, user, secret);
        const auto found = targets.find(key);
        if (found != targets.end() && found->state.token != 0) {
            found->state.noes = 0;
            found->state.silent = 0;
            tell();
            continue;
        }
        if (takeOut(key))
            tell();
        wake(key);
    }
}

void SignInPacing::forgetAddress(const QUrl& address)
{
    const QString text = address.toString(QUrl::FullyEncoded);
    QList<Key> gone;
    for (const Key& key : order) {
        if (key.address == text && targets.value(key).state.token == 0)
            gone.append(key);
    }
    for (const Key& key : gone) {
        takeOut(key);
        tell();
        wake(key);
    }
}

QList<SignInPacing::Held> SignInPacing::kept() const
{
    const qint64 now = clock();
    QList<Held> list;
    list.reserve(qsizetype(order.size()));
    for (const Key& key : order) {
        const State state = targets.value(key).state;
        list.append(Held{key.digest, key.road, key.address, key.user, state.noes, state.silent,
                         std::max<qint64>(state.until - now, 0)});
    }
    return list;
}

void SignInPacing::takeIn(const QList<Held>& held)
{
    const qint64 now = clock();
    for (const Held& entry : held) {
        if (entry.digest.isEmpty() || (entry.noes <= 0 && entry.silent <= 0 && entry.wait <= 0))
            continue;
        const Key key{entry.digest, entry.road, entry.address, entry.user};
        const qint64 until = now + std::max<qint64>(entry.wait, 0);
        const auto found = targets.find(key);
        if (found != targets.end()) {
            State& state = found->state;
            state.noes = std::max({state.noes, entry.noes, 0});
            state.silent = std::max({state.silent, entry.silent, 0});
            state.until = std::max(state.until, until);
            continue;
        }
        putBack(key, State{std::max(entry.noes, 0), std::max(entry.silent, 0), until, 0});
    }
    trim();
    tell();
}

void SignInPacing::onChange(std::function<void()> changedCall)
{
    changed = std::move(changedCall);
}

} // namespace zorv::core
