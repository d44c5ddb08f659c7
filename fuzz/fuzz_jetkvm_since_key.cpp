// The run of a JetKVM's pictures since its last key picture, and a late viewer's catch-up
// over it, over any stream. The input's first two bytes set the bounds (pictures, and bytes in
// steps of 16); then each byte is a picture: the low bit says key, the rest its size, and a
// byte of 0xFF asks the catch-up for what is due. The run always begins with a key picture and
// holds no other, keeps its order and its bounds, and counts its bytes; the catch-up lets out
// at most a few at once, in their order.
#include "core/drivers/jetkvm/jetkvm_catch_up.h"
#include "core/drivers/jetkvm/jetkvm_since_key.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using zorv::core::CatchUp;
using zorv::core::PicturesSinceKey;
using zorv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype countLimit = data[0];
    const qsizetype bytesLimit = qsizetype(data[1]) * 16;
    PicturesSinceKey since(bytesLimit, countLimit);
    CatchUp catchUp;
    qint64 now = 0;
    qint64 lastOut = -1;
    for (size_t i = 2; i < size; ++i) {
        now += 33000;
        if (data[i] == 0xFF) {
            const QList<PicturesSinceKey::Kept> out = catchUp.due(now, 90 + data[i - 1]);
            check(out.size() <= CatchUp::mostAtOnce);
            for (const PicturesSinceKey::Kept& picture : out) {
                check(picture.arrivedUs > lastOut);
                lastOut = picture.arrivedUs;
            }
            continue;
        }
        const bool key = data[i] & 1;
        const QByteArray picture(data[i] >> 1, char(i));
        since.add(picture, key, now);
        if (key) {
            catchUp.start(since.run(), now);
            lastOut = -1;
        } else if (!catchUp.isEmpty()) {
            catchUp.queue({picture, key, now});
        }
        const QList<PicturesSinceKey::Kept>& run = since.run();
        check(run.size() <= countLimit);
        check(since.bytes() <= bytesLimit);
        qsizetype bytes = 0;
        for (qsizetype n = 0; n < run.size(); ++n) {
            check(run[n].key == (n == 0));
            check(n == 0 || run[n].arrivedUs > run[n - 1].arrivedUs);
            bytes += run[n].annexB.size();
        }
        check(bytes == since.bytes());
        // The newest picture is the last one kept, when anything is.
        check(run.isEmpty() || run.last().arrivedUs == now || key);
        check(catchUp.size() <= PicturesSinceKey::mostPictures);
    }
    return 0;
}
