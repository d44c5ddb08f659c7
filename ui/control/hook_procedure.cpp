#include "ui/control/hook_procedure.h"

#include <algorithm>

namespace zorv::ui::hook {

namespace {

constexpr std::uint32_t entryDown = 1u << 31;
constexpr std::uint32_t entrySwallowed = 1u << 30;
constexpr std::uint64_t idleAfterTake = 60000;
constexpr std::uint64_t ringSize = 256;
constexpr std::uint64_t heldMost = 32;

bool isModifier(std::uint16_t usage)
{
    return usage >= 0xE0 && usage <= 0xE7;
}

bool sameKey(input::Pressed a, input::Pressed b)
{
    return a.scan == b.scan && a.extended == b.extended;
}

input::Pressed keyAtPlace(int place, std::uint32_t entry)
{
    return input::Pressed{std::uint32_t(place / 2), std::uint8_t(place % 2), entry & 0xFFFFu};
}

// Ages count from the time + 1 kept in a slot.
std::uint64_t ageOf(std::uint64_t now, std::uint64_t value)
{
    return now - value + 1;
}

bool older(std::uint64_t now, std::uint64_t value, std::uint64_t limit)
{
    return value != 0 && value <= now && ageOf(now, value) > limit;
}

} // namespace

void tell(KeySource& source, const Told& told)
{
    switch (told.kind) {
    case Told::Key:
        Q_EMIT source.keyChanged(told.event.key, told.event.down, told.event.swallowed, told.event.number);
        break;
    case Told::FellBehind: Q_EMIT source.fellBehind(); break;
    case Told::LostHearing: Q_EMIT source.lostHearing(told.why); break;
    case Told::NothingIsDown: Q_EMIT source.nothingIsDown(); break;
    case Told::TypedByAProgram: Q_EMIT source.typedByAProgram(); break;
    }
}

void Pending::add(std::uint64_t t)
{
    for (auto& slot : slots) {
        if (slot == 0) {
            slot = t + 1;
            return;
        }
    }
    if (overflowCount != 0xFFFFFFFFu)
        ++overflowCount;
    overflowTime = t + 1;
}

bool Pending::takeOldest()
{
    int oldest = -1;
    for (int i = 0; i < 3; ++i) {
        if (slots[i] != 0 && (oldest < 0 || slots[i] < slots[oldest]))
            oldest = i;
    }
    if (oldest < 0)
        return false;
    slots[oldest] = 0;
    refill();
    return true;
}

void Pending::prune(std::uint64_t now, std::uint64_t limit)
{
    for (auto& slot : slots) {
        if (older(now, slot, limit))
            slot = 0;
    }
    if (overflowCount != 0 && older(now, overflowTime, limit)) {
        overflowCount = 0;
        overflowTime = 0;
    }
    refill();
}

void Pending::refill()
{
    for (auto& slot : slots) {
        if (slot == 0 && overflowCount > 0) {
            slot = overflowTime;
            --overflowCount;
        }
    }
    if (overflowCount == 0)
        overflowTime = 0;
}

int Pending::used() const
{
    return int(std::count_if(slots.begin(), slots.end(), [](std::uint64_t s) { return s != 0; }));
}

bool Pending::olderThan(std::uint64_t now, std::uint64_t limit) const
{
    return std::any_of(slots.begin(), slots.end(), [&](std::uint64_t s) { return older(now, s, limit); });
}

void Procedure::reset(std::uint64_t now, std::uint32_t hookTimeout, std::uint16_t releaseKey)
{
    releaseUsage = startUsage = input::releaseUsageOf(releaseKey);
    releaseDown = releaseCombined = false;
    emptyTables();
    rawTold = false;
    graceUntil = 0;
    for (auto* flag : {&rawInUse, &takeBegan, &behind, &anotherDevozid, &keysOfWindows, &notHanded, &notTold,
                       &keyboardWent, &beganToTell, &rawWatched, &programTypedOnce, &tellProgramTyped, &guiStalled})
        flag->store(0);
    late = hookTimeout <= 100 ? hookTimeout / 2 : hookTimeout - 50;
    matchWindow = std::uint64_t(hookTimeout) + 100;
    takeEnded = now;
    guiSeen = now;
    heartbeat = now;
    state = 0;
}

void Procedure::clear()
{
    state = 2;
    emptyTables();
}

void Procedure::emptyTables()
{
    passed.fill(0);
    for (auto& entry : keyTable)
        entry.store(0, std::memory_order_relaxed);
    downCount = 0;
    altGrCtrl = false;
    ring.fill(KeyEvent{});
    writeIndex = 0;
    readIndex = 0;
    heldBack.fill(Held{});
    heldCount = 0;
    hookWaiting.fill(Pending{});
    rawWaiting.fill(Pending{});
    marks.fill(0);
    rawPending = 0;
    countsWord = 0;
}

int Procedure::placeOf(input::Pressed key) const
{
    if (key.scan >= 128 || key.virtualKey == 255)
        return -1;
    const int own = int(key.scan * 2 + (key.extended ? 1 : 0));
    if (keyTable[own].load(std::memory_order_relaxed) != 0)
        return own;
    if (const std::uint16_t usage = input::hidUsage(key)) {
        for (int place = 0; place < 256; ++place) {
            const std::uint32_t entry = keyTable[place].load(std::memory_order_relaxed);
            if (entry != 0 && input::hidUsage(keyAtPlace(place, entry)) == usage)
                return place;
        }
    }
    if (key.scan == 0x45) {
        const int other = int(0x45 * 2 + (key.extended ? 0 : 1));
        if (keyTable[other].load(std::memory_order_relaxed) != 0)
            return other;
    }
    return own;
}

bool Procedure::isDown(input::Pressed key) const
{
    const int place = placeOf(key);
    return place >= 0 && keyTable[place].load(std::memory_order_relaxed) != 0;
}

Procedure::Noted Procedure::note(input::Pressed key, bool press)
{
    Noted noted{key};
    if (key.scan == 0x21D && key.virtualKey == input::virtualLeftControl) {
        altGrCtrl = press;
        return noted;
    }
    const int place = placeOf(key);
    noted.place = place;
    if (place < 0)
        return noted;
    const std::uint32_t entry = keyTable[place].load(std::memory_order_relaxed);
    if (entry != 0) {
        noted.key = keyAtPlace(place, entry);
        noted.wasDown = true;
        noted.wasSwallowed = (entry & entrySwallowed) != 0;
        if (!press) {
            keyTable[place].store(0, std::memory_order_relaxed);
            if (downCount.fetch_sub(1) == 1)
                noted.nothingDownAfter = true;
        }
    } else if (press) {
        keyTable[place].store((key.virtualKey & 0xFFFFu) | entryDown, std::memory_order_relaxed);
        ++downCount;
    }
    return noted;
}

bool Procedure::windowsCombination(input::Pressed key) const
{
    const auto down = [&](std::uint32_t scan, int extended) {
        return keyTable[scan * 2 + extended].load(std::memory_order_relaxed) != 0;
    };
    if (key.virtualKey == input::virtualL && (down(0x5B, 1) || down(0x5C, 1)))
        return true;
    return key.scan == 0x53 && (down(0x1D, 0) || down(0x1D, 1) || altGrCtrl) && (down(0x38, 0) || down(0x38, 1));
}

void Procedure::stopQuietly(std::uint64_t now)
{
    std::uint32_t taking = 1;
    if (state.load() == 1) {
        takeEnded = now;
        state.compare_exchange_strong(taking, 0);
    }
}

void Procedure::endTakeNow(std::uint64_t now)
{
    if (state.load() == 1)
        takeEnded = now;
    state = 2;
}

void Procedure::endTakeWith(std::atomic<std::uint8_t>& reason, std::uint64_t now)
{
    if (state.load() == 2)
        return;
    reason = 1;
    endTakeNow(now);
}

void Procedure::fallBehind(std::uint64_t now)
{
    behind = 1;
    endTakeNow(now);
}

void Procedure::number(KeyEvent& event)
{
    const std::uint64_t old = countsWord.fetch_add(0x10001);
    event.number = (old >> 16) + 1;
}

void Procedure::giveBack()
{
    std::uint64_t word = countsWord.load();
    for (;;) {
        const std::uint64_t low = word & 0xFFFF;
        if (low == 0)
            return;
        const std::uint64_t next = low == 1 ? 0 : word - 1;
        if (countsWord.compare_exchange_weak(word, next))
            return;
    }
}

bool Procedure::ringFull() const
{
    return (writeIndex.load() + 1) % ringSize == readIndex.load();
}

bool Procedure::queue(const KeyEvent& event)
{
    if (ringFull()) {
        giveBack();
        behind = 1;
        return true;
    }
    const std::uint64_t at = writeIndex.load(std::memory_order_relaxed);
    ring[at] = event;
    writeIndex.store((at + 1) % ringSize, std::memory_order_release);
    return true;
}

bool Procedure::holdBack(const KeyEvent& event, bool released, bool flushed)
{
    if (heldCount >= heldMost) {
        giveBack();
        behind = 1;
        return true;
    }
    heldBack[heldCount++] = Held{event, released, 0};
    return flushed;
}

void Procedure::removeHeld(std::uint64_t at)
{
    for (std::uint64_t i = at; i + 1 < heldCount; ++i)
        heldBack[i] = heldBack[i + 1];
    --heldCount;
    heldBack[heldCount] = Held{};
}

bool Procedure::passOn(KeyEvent event, Pairing pairing, bool repeat)
{
    const bool flushed = flush(event.time);
    const auto heldPressOf = [&](input::Pressed key) {
        for (std::uint64_t i = 0; i < heldCount; ++i) {
            if (heldBack[i].event.down && sameKey(heldBack[i].event.key, key))
                return true;
        }
        return false;
    };
    if (event.down && repeat && state.load() != 2 && heldPressOf(event.key))
        return flushed;
    number(event);
    if (state.load() == 2)
        return queue(event);
    const std::uint16_t usage = input::hidUsage(event.key);
    if (!event.down) {
        bool anyPress = false;
        for (std::uint64_t i = 0; i < heldCount; ++i)
            anyPress = anyPress || heldBack[i].event.down;
        if (heldPressOf(event.key) || (isModifier(usage) && anyPress))
            return holdBack(event, true, flushed);
        event.nothingDownAfter = event.nothingDownAfter && heldCount == 0;
        return queue(event);
    }
    if (repeat)
        return queue(event);
    const bool mustWait = pairing == Pairing::HookFirst && rawInUse.load() && usage != 0;
    if (heldCount > 0 || mustWait || rawPending != 0)
        return holdBack(event, !mustWait, flushed);
    return queue(event);
}

bool Procedure::flush(std::uint64_t now)
{
    bool woke = false;
    bool ended = state.load() == 2;
    bool blocked = false;
    std::uint64_t i = 0;
    while (i < heldCount) {
        Held& held = heldBack[i];
        if (ended) {
            if (!held.event.down) {
                queue(held.event);
                woke = true;
            } else {
                giveBack();
            }
            removeHeld(i);
            continue;
        }
        bool go = false;
        if (!held.event.down) {
            const std::uint16_t usage = input::hidUsage(held.event.key);
            go = true;
            for (std::uint64_t j = 0; j < i; ++j) {
                const KeyEvent& earlier = heldBack[j].event;
                if (earlier.down && (sameKey(earlier.key, held.event.key) || isModifier(usage)))
                    go = false;
            }
        } else {
            if (blocked || rawPending != 0) {
                go = false;
            } else if (held.released) {
                go = true;
            } else if (now > held.event.time && now - held.event.time > matchWindow) {
                if (!rawTold) {
                    rawInUse = 0;
                    for (std::uint64_t j = 0; j < heldCount; ++j)
                        heldBack[j].released = true;
                    hookWaiting.fill(Pending{});
                    go = true;
                } else {
                    if (state.load() == 1)
                        notTold = 1;
                    endTakeNow(now);
                    woke = true;
                }
            }
            if (state.load() == 2) {
                ended = true;
                i = 0;
                continue;
            }
        }
        if (go) {
            if (ringFull())
                break;
            KeyEvent event = held.event;
            if (!event.down)
                event.nothingDownAfter = event.nothingDownAfter && i + 1 == heldCount;
            queue(event);
            removeHeld(i);
            woke = true;
            continue;
        }
        if (held.event.down)
            blocked = true;
        ++i;
    }
    return woke;
}

Judged Procedure::judge(std::uint32_t virtualKey, std::uint32_t scan, std::uint32_t flags, bool press,
                        std::uint64_t now, std::uint64_t age)
{
    if (flags & (flagInjected | flagLowerInjected)) {
        std::uint8_t clear = 0;
        if (state.load() == 1 && programTypedOnce.compare_exchange_strong(clear, 1)) {
            tellProgramTyped = 1;
            return {false, true};
        }
        return {false, false};
    }
    const bool extended = (flags & flagExtended) && !(scan == 0x36 && virtualKey == input::virtualRightShift);
    const input::Pressed key{scan, std::uint8_t(extended ? 1 : 0), virtualKey};
    const std::uint16_t usage = input::hidUsage(key);

    Pairing pairing = Pairing::None;
    if (state.load() != 2 && rawInUse.load()) {
        if (press && !isDown(key) && usage >= 1 && usage <= 255)
            hookWaiting[usage * 2 + 1].prune(now, matchWindow);
        if (usage >= 1 && usage <= 255) {
            if (marks[usage] & 1) {
                if (!press)
                    marks[usage] &= ~1;
            } else {
                Pending& raw = rawWaiting[usage * 2 + (press ? 1 : 0)];
                if (raw.takeOldest()) {
                    pairing = Pairing::RawFirst;
                    --rawPending;
                } else {
                    hookWaiting[usage * 2 + (press ? 1 : 0)].add(now);
                    pairing = Pairing::HookFirst;
                }
            }
        }
    }
    if (press && pairing == Pairing::HookFirst) {
        for (std::uint64_t i = 0; i < heldCount; ++i) {
            Held& held = heldBack[i];
            if (held.event.down && !held.released && input::hidUsage(held.event.key) == usage)
                ++held.later;
        }
    }
    const std::uint64_t ended = takeEnded.load();
    if (state.load() != 1 && now >= ended && now - ended >= idleAfterTake)
        return {false, false};
    if (press && state.load() == 1 && foreground && foreground() != window)
        stopQuietly(now);
    const bool taking = state.load() == 1;
    if (takeBegan.exchange(0))
        releaseCombined = releaseCombined || releaseDown;

    const Noted noted = note(key, press);
    const bool repeat = press && noted.wasDown;
    const std::uint16_t tableUsage = input::hidUsage(noted.key);
    if (tableUsage != 0) {
        if (tableUsage != releaseUsage) {
            if (press && !repeat && releaseDown)
                releaseCombined = true;
        } else if (press) {
            if (!releaseDown) {
                releaseDown = true;
                releaseCombined = false;
            }
        } else {
            if (releaseDown && !releaseCombined)
                stopQuietly(now);
            releaseDown = false;
        }
    }
    const std::uint32_t virtualPlace = virtualKey <= 255 ? virtualKey : 0;
    if (press && windowsCombination(noted.key)) {
        endTakeWith(keysOfWindows, now);
        passed[virtualPlace] = 1;
        return {false, true};
    }

    bool stalled = false;
    if (taking && now > guiSeen.load() && now - guiSeen.load() > 999) {
        guiStalled = 1;
        fallBehind(now);
        stalled = true;
    }
    if (taking && age >= late)
        fallBehind(now);

    const bool keep = state.load() == 1 && age < late && !ringFull() && heldCount < heldMost;
    bool swallow = false;
    bool toldSwallowed = false;
    std::uint8_t& wentToDesktop = passed[virtualPlace];
    if (!press) {
        if (keep && wentToDesktop == 0)
            swallow = toldSwallowed = true;
        wentToDesktop = 0;
    } else if (keep) {
        swallow = true;
        toldSwallowed = wentToDesktop == 0;
    } else {
        wentToDesktop = 1;
    }
    if (press && toldSwallowed && noted.place >= 0) {
        const std::uint32_t entry = keyTable[noted.place].load(std::memory_order_relaxed);
        if (entry != 0)
            keyTable[noted.place].store(entry | entrySwallowed, std::memory_order_relaxed);
    }

    bool wake = false;
    if ((taking && !stalled) || (!press && noted.wasSwallowed)) {
        wake = passOn(KeyEvent{noted.key, press, now, toldSwallowed, noted.nothingDownAfter, 0}, pairing, repeat);
    } else if (heldCount > 0) {
        wake = flush(now);
    }
    return {swallow, wake};
}

bool Procedure::rawKey(input::Pressed key, bool press, std::uint64_t now)
{
    const std::uint64_t ended = takeEnded.load();
    if (state.load() != 1 && now >= ended && now - ended >= idleAfterTake)
        return false;
    if (press && state.load() == 1 && windowsCombination(key)) {
        endTakeWith(keysOfWindows, now);
        return true;
    }
    const bool wasTaking = state.load() == 1;
    bool wake = false;
    if (state.load() != 2) {
        bool skip = false;
        std::uint8_t clear = 0;
        if (rawInUse.compare_exchange_strong(clear, 1)) {
            for (int place = 0; place < 256; ++place) {
                const std::uint32_t entry = keyTable[place].load(std::memory_order_relaxed);
                const std::uint16_t usage = entry != 0 ? input::hidUsage(keyAtPlace(place, entry)) : 0;
                if (usage >= 1 && usage <= 255)
                    marks[usage] = 3;
            }
            graceUntil = now + matchWindow + 1;
            if (!press && !isDown(key)) {
                rawTold = true;
                skip = true;
            }
        }
        if (!skip) {
            rawTold = true;
            const std::uint16_t usage = input::hidUsage(key);
            if (usage >= 1 && usage <= 255) {
                if (!(marks[usage] & 2)) {
                    const int at = usage * 2 + (press ? 1 : 0);
                    hookWaiting[at].prune(now, matchWindow);
                    if (!hookWaiting[at].takeOldest()) {
                        rawWaiting[at].add(now);
                        ++rawPending;
                    } else if (press) {
                        const Pending& presses = hookWaiting[usage * 2 + 1];
                        const std::uint32_t waiting = std::uint32_t(presses.used()) + presses.overflowCount;
                        for (std::uint64_t i = 0; i < heldCount; ++i) {
                            Held& held = heldBack[i];
                            if (held.event.down && !held.released && input::hidUsage(held.event.key) == usage
                                && held.later == waiting) {
                                held.released = true;
                                break;
                            }
                        }
                    }
                } else if (!press) {
                    marks[usage] &= ~2;
                }
            }
        }
        wake = flush(now);
        if (wasTaking)
            return wake;
    }
    if (!press && state.load() != 1) {
        const int place = placeOf(key);
        const std::uint32_t entry = place >= 0 ? keyTable[place].load(std::memory_order_relaxed) : 0;
        if (entry & entrySwallowed) {
            keyTable[place].store(0, std::memory_order_relaxed);
            const bool nothingAfter = downCount.fetch_sub(1) == 1;
            if (passOn(KeyEvent{keyAtPlace(place, entry), false, now, false, nothingAfter, 0}, Pairing::None, false))
                wake = true;
        }
    }
    return wake;
}

bool Procedure::tellRawOnlyReleases(std::uint64_t now)
{
    bool found = false;
    for (int place = 0; place < 256; ++place) {
        const std::uint32_t entry = keyTable[place].load(std::memory_order_relaxed);
        if (!(entry & entrySwallowed))
            continue;
        const input::Pressed key = keyAtPlace(place, entry);
        const std::uint16_t usage = input::hidUsage(key);
        if (usage < 1 || usage > 255 || rawWaiting[usage * 2].used() == 0)
            continue;
        found = true;
        keyTable[place].store(0, std::memory_order_relaxed);
        const bool nothingAfter = downCount.fetch_sub(1) == 1;
        KeyEvent event{key, false, now, false, nothingAfter, 0};
        number(event);
        if (heldCount >= heldMost) {
            giveBack();
            behind = 1;
        } else {
            heldBack[heldCount++] = Held{event, true, 0};
        }
    }
    return found;
}

Checked Procedure::check(std::uint64_t now)
{
    heartbeat = now;
    Checked answer;
    if (rawPending != 0
        && std::any_of(rawWaiting.begin(), rawWaiting.end(),
                       [&](const Pending& p) { return p.olderThan(now, matchWindow); })) {
        bool toldDifferently = false;
        for (const Pending& p : hookWaiting) {
            for (std::uint64_t slot : p.slots) {
                if (slot != 0 && slot <= now) {
                    const std::uint64_t age = ageOf(now, slot);
                    toldDifferently = toldDifferently || (age > matchWindow / 2 && age <= 2 * matchWindow);
                }
            }
        }
        bool began = graceUntil != 0;
        for (const Pending& p : rawWaiting) {
            for (std::uint64_t slot : p.slots) {
                if (older(now, slot, matchWindow) && slot - 1 >= graceUntil)
                    began = false;
            }
        }
        if (tellRawOnlyReleases(now))
            answer.wake = true;
        hookWaiting.fill(Pending{});
        rawWaiting.fill(Pending{});
        marks.fill(0);
        rawPending = 0;
        if (state.load() == 1) {
            beganToTell = began ? 1 : 0;
            notHanded = began ? 0 : 1;
            notTold = !began && toldDifferently ? 1 : 0;
            answer.wake = true;
        }
        endTakeNow(now);
    }
    if (graceUntil != 0 && now >= graceUntil + matchWindow)
        graceUntil = 0;
    for (Pending& p : hookWaiting)
        p.prune(now, 2 * matchWindow);
    if (flush(now))
        answer.wake = true;
    const std::uint64_t seen = guiSeen.load();
    if ((state.load() == 1 || guiStalled.load()) && now > seen && now - seen > 9999) {
        fallBehind(now);
        flush(now);
        return {true, true};
    }
    const std::uint64_t ended = takeEnded.load();
    if (state.load() == 1 || now < ended || now - ended < idleAfterTake)
        return answer;
    std::uint32_t idle = 0;
    if (state.compare_exchange_strong(idle, 2) || idle == 2)
        answer.end = true;
    return answer;
}

void Procedure::markKept(std::uint16_t usage)
{
    if (usage >= 1 && usage <= 255)
        marks[usage] = 3;
}

void Procedure::markPassed(std::uint32_t virtualKey)
{
    passed[virtualKey <= 255 ? virtualKey : 0] = 1;
}

void Procedure::releaseHeldAtStart()
{
    releaseDown = true;
    releaseCombined = true;
}

void Procedure::forgetRaw()
{
    rawInUse = 0;
    rawWatched = 0;
    rawTold = false;
    graceUntil = 0;
    hookWaiting.fill(Pending{});
    rawWaiting.fill(Pending{});
    marks.fill(0);
    rawPending = 0;
    for (std::uint64_t i = 0; i < heldCount; ++i)
        heldBack[i].released = true;
}

bool Procedure::gather(const std::function<void(const Told&)>& sink)
{
    const bool windows = keysOfWindows.exchange(0);
    const bool other = anotherDevozid.exchange(0);
    const bool went = keyboardWent.exchange(0);
    const bool began = beganToTell.exchange(0);
    const bool handed = notHanded.exchange(0);
    const bool told = notTold.exchange(0);
    const bool slow = behind.exchange(0);
    const auto lost = [&](KeySource::Lost why) {
        Told item;
        item.kind = Told::LostHearing;
        item.why = why;
        sink(item);
        return true;
    };
    if (windows)
        return lost(KeySource::Lost::KeysOfWindows);
    if (other)
        return lost(KeySource::Lost::AnotherDevozid);
    if (went)
        return lost(KeySource::Lost::AKeyboardWent);
    if (began)
        return lost(KeySource::Lost::BeganToTell);
    if (handed)
        return lost(told ? KeySource::Lost::ToldDifferently : KeySource::Lost::NotHandedKeys);
    if (told)
        return lost(KeySource::Lost::NotToldOfKeys);
    if (slow) {
        finish(guiSeen.load());
        Told item;
        item.kind = Told::FellBehind;
        sink(item);
        return true;
    }
    return false;
}

void Procedure::drain(std::uint64_t now, const std::function<void(const Told&)>& sink)
{
    guiSeen = now;
    guiStalled = 0;
    bool told = gather(sink);
    if (tellProgramTyped.exchange(0) && !told) {
        Told item;
        item.kind = Told::TypedByAProgram;
        sink(item);
    }
    for (;;) {
        const std::uint64_t at = readIndex.load(std::memory_order_relaxed);
        if (at == writeIndex.load(std::memory_order_acquire))
            break;
        const KeyEvent event = ring[at];
        ring[at] = KeyEvent{};
        readIndex.store((at + 1) % ringSize, std::memory_order_release);
        giveBack();
        if (!told) {
            if (state.load() == 2) {
                told = gather(sink);
            } else if (now > event.time && now - event.time > 999) {
                told = true;
                finish(now);
                Told item;
                item.kind = Told::FellBehind;
                sink(item);
            }
        }
        if (told && event.down)
            continue;
        Told item;
        item.event = event;
        sink(item);
        if (!event.down && event.nothingDownAfter) {
            Told nothing;
            nothing.kind = Told::NothingIsDown;
            sink(nothing);
        }
    }
}

void Procedure::beginTake()
{
    takeBegan = 1;
    std::uint32_t idle = 0;
    if (state.compare_exchange_strong(idle, 1))
        programTypedOnce = 0;
}

void Procedure::endTake(std::uint64_t now)
{
    stopQuietly(now);
}

void Procedure::finish(std::uint64_t now)
{
    endTakeNow(now);
}

KeySource::Counts Procedure::counts() const
{
    const std::uint64_t word = countsWord.load();
    return {word >> 16, int(word & 0xFFFF)};
}

QList<input::Pressed> Procedure::keysHeld(bool swallowedOnly) const
{
    QList<input::Pressed> keys;
    for (int place = 0; place < 256; ++place) {
        const std::uint32_t entry = keyTable[place].load(std::memory_order_relaxed);
        if (entry != 0 && (!swallowedOnly || (entry & entrySwallowed)))
            keys.append(keyAtPlace(place, entry));
    }
    return keys;
}

} // namespace zorv::ui::hook
