#include "base/support/wipe_watch.h"

#include "base/wipe.h"

namespace {

std::vector<WipeWatch::Seen> records;

void note(const void* block, qint64 length)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    bool allZero = true;
    for (qint64 i = 0; i < length; ++i)
        allZero = allZero && bytes[i] == 0;
    records.push_back({block, length, allZero});
}

} // namespace

WipeWatch::WipeWatch()
{
    records.clear();
    zorv::base::setWipeWatcher(&note);
}

WipeWatch::~WipeWatch()
{
    zorv::base::setWipeWatcher(nullptr);
    records.clear();
}

const std::vector<WipeWatch::Seen>& WipeWatch::seen() const
{
    return records;
}

const WipeWatch::Seen* WipeWatch::of(const void* block) const
{
    for (const Seen& record : records)
        if (record.block == block)
            return &record;
    return nullptr;
}
