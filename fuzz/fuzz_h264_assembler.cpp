// The picture assembler over any packets. The input is a run of packets, each behind a
// two-byte big-endian length; the first byte picks the payload type. Every picture given out
// is Annex B within the size limit, and a key picture begins with its parameter sets.
#include "core/rtc/h264_assembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using zorv::core::PictureAssembler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    PictureAssembler assembler(input[0] & 0x7F, 3, 100);
    qint64 now = 0;
    qsizetype at = 1;
    while (at + 2 <= input.size()) {
        const qsizetype length = (qsizetype(quint8(input[at])) << 8) | quint8(input[at + 1]);
        at += 2;
        const QByteArrayView packet = input.sliced(at, qMin(length, input.size() - at));
        at += packet.size();
        now += 7000;
        assembler.takePacket(packet, now);
        assembler.wantsKeyFrame(now);
        if (length % 5 == 0)
            assembler.mayAskKeyFrame(now);
        if (length % 7 == 0)
            assembler.hold(length % 2 == 0);
        if (assembler.waiting.size() > 3)
            std::abort();
        if (length % 3 == 0) {
            for (const PictureAssembler::Picture& picture : assembler.takePictures()) {
                if (picture.annexB.size() > PictureAssembler::mostPictureBytes || !picture.annexB.startsWith(QByteArrayView("\0\0\0\1", 4)))
                    std::abort();
                if (picture.key && (picture.annexB.size() < 5 || (picture.annexB[4] & 0x1F) != 7))
                    std::abort();
            }
        }
        assembler.deferredAskDue(now);
    }
    return 0;
}
