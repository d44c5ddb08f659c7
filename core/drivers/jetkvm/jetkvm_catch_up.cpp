#include "core/drivers/jetkvm/jetkvm_catch_up.h"

#include <algorithm>

namespace zorv::core {

qsizetype CatchUp::start(const QList<PicturesSinceKey::Kept>& run, qint64 nowUs)
{
    const qint64 keyAt = run.isEmpty() ? 0 : run.first().arrivedUs;
    const qsizetype left = run.isEmpty() ? behind.size()
                                         : std::count_if(behind.begin(), behind.end(), [keyAt](const auto& picture) {
                                               return picture.arrivedUs < keyAt;
                                           });
    giveUp();
    behind = run;
    for (const PicturesSinceKey::Kept& picture : behind)
        bytes += picture.annexB.size();
    lastUs = nowUs;
    return left;
}

bool CatchUp::queue(const PicturesSinceKey::Kept& picture)
{
    if (behind.size() >= PicturesSinceKey::mostPictures || bytes + picture.annexB.size() > PicturesSinceKey::mostBytes) {
        giveUp();
        return false;
    }
    behind.append(picture);
    bytes += picture.annexB.size();
    return true;
}

QList<PicturesSinceKey::Kept> CatchUp::due(qint64 nowUs, double perSecond)
{
    // A long wait since the last asking is not made up for, and each asking lets out a few.
    credit = std::min(credit + std::max<qint64>(0, nowUs - lastUs) * perSecond / 1e6, double(mostOwed));
    lastUs = nowUs;
    QList<PicturesSinceKey::Kept> out;
    while (credit >= 1 && !behind.isEmpty() && out.size() < mostAtOnce) {
        credit -= 1;
        out.append(behind.takeFirst());
        bytes -= out.last().annexB.size();
    }
    if (behind.isEmpty())
        credit = 0;
    return out;
}

qsizetype CatchUp::giveUp()
{
    const qsizetype left = behind.size();
    behind.clear();
    bytes = 0;
    credit = 0;
    return left;
}

} // namespace zorv::core
