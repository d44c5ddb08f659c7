#pragma once

#include <QtGlobal>

#include <vector>

// Watches every wipe while it lives and keeps, for each one, the block's address, its length
// and whether all of its bytes read zero right after the wipe (read while the owner still
// holds the block, so the check reads owned memory only). One watch at a time.
class WipeWatch {
public:
    struct Seen {
        const void* block;
        qint64 length;
        bool allZero;
    };

    WipeWatch();
    ~WipeWatch();
    WipeWatch(const WipeWatch&) = delete;
    WipeWatch& operator=(const WipeWatch&) = delete;

    const std::vector<Seen>& seen() const;
    // The wipe of the block starting at address, or null when it was never wiped.
    const Seen* of(const void* block) const;
};
