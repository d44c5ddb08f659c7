#include "core/net/gone_count.h"

#include <algorithm>

namespace zorv::core::line {

void GoneCount::note(const Held& now)
{
    passed = std::max(passed, now.handed - now.plain);
    if (encrypted) {
        const Seal& end = seals.empty() ? left : seals.back();
        if (passed > end.plainEnd)
            seals.push_back({std::max(end.sealedEnd, now.sealedOut + now.sealed), passed});
        const qint64 at = now.sealedOut - now.unsent;
        while (!seals.empty() && seals.front().sealedEnd <= at) {
            left = seals.front();
            seals.pop_front();
        }
    }
    last = now;
    floor = std::max(floor, goneWhile(now.unsent));
}

qint64 GoneCount::goneWith(qint64 unsentNow) const
{
    // Once noted, the bytes the system holds only leave, while the socket may pass it more
    // of its own: so fewer unsent bytes now means that many more gone, and more means
    // nothing.
    return std::max(floor, goneWhile(std::clamp<qint64>(unsentNow, 0, last.unsent)));
}

qint64 GoneCount::goneWhile(qint64 unsent) const
{
    if (!encrypted)
        return passed - unsent;
    // How far the encrypted bytes went, and which piece that lies in.
    const qint64 at = last.sealedOut - unsent;
    if (at <= left.sealedEnd)
        return left.plainEnd;
    Seal from = left;
    for (const Seal& seal : seals) {
        if (seal.sealedEnd > at) {
            // Within a piece its bytes went out in step with its encrypted ones: a share
            // of the part gone, and at least what the encrypted bytes still there leave.
            const auto share = static_cast<qint64>(__int128(at - from.sealedEnd)
                                                   * (seal.plainEnd - from.plainEnd)
                                                   / (seal.sealedEnd - from.sealedEnd));
            return std::max(from.plainEnd + share, seal.plainEnd - (seal.sealedEnd - at));
        }
        from = seal;
    }
    return passed;
}

} // namespace zorv::core::line
