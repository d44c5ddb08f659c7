// fuzz-max-len: 65536
// A VNC server's byte stream as the RFB reader around the client takes it from the screen: the
// first byte picks the client's options (bit 0 the 16-bit format, bit 1 a JPEG decoder, bit 2
// VNC Authentication taken, bit 3 whole updates handed over), the second the size of the
// pieces the bytes come in (0: all at once), the third how often a card picture is asked (0:
// never). Whatever comes, a take hands at most its few packed changes, every card picture is
// a packed picture that reads back, and the picture kept from what the takes handed over is the
// client's own once an update drew a sound screen. The same pieces go to the VNC greeting's probe,
// which judges the first 12 bytes and no others.
#include "base/wiped_text.h"
#include "core/drivers/vnc/vnc_greeting_probe.h"
#include "core/rfb/packed_picture_read.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rfb_reader.h"

#include "fuzz_check.h"
#include "fuzz_rfb_options.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using zorv::fuzz::check;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_rfb_reader";
    static char* argv[] = {name, nullptr};
    static QCoreApplication made(argc, argv);
    return made;
}

struct Kept {
    zorv::bmc::aspeed::Picture picture;
    bool failed = false;
    std::uint64_t updatesWithPixels = 0;
};

// Takes what the reader hands over, as the receiver does on its turn, and checks it.
void takeOnce(zorv::core::RfbReader& reader, Kept& kept, std::int64_t& pictureWanted)
{
    QCoreApplication::sendPostedEvents();
    const zorv::core::RfbReader::Taken taken = reader.take();
    check(taken.packed.size() <= zorv::core::RfbReader::mostPacked);
    for (const QByteArray& packed : taken.packed)
        check(!zorv::core::paintPackedPicture(packed, kept.picture));
    for (const auto& [id, packed] : taken.pictures) {
        check(packed.isEmpty() || zorv::core::packedLayout(packed).has_value());
        if (id == pictureWanted)
            pictureWanted = -1;
    }
    kept.failed = kept.failed || taken.error.has_value();
    kept.updatesWithPixels = taken.updatesWithPixels;
}

// Waits until the bytes fed were decoded and the card picture asked (none: -1) came.
void settle(zorv::core::RfbReader& reader, Kept& kept, std::int64_t pictureWanted)
{
    for (;;) {
        takeOnce(reader, kept, pictureWanted);
        if (pictureWanted < 0 && reader.queuedBytes() == 0)
            return;
        QThread::yieldCurrentThread();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    application();
    if (size < 3)
        return 0;
    const std::uint8_t choice = data[0];
    const std::size_t piece = data[1] ? data[1] : size;
    const int picturesEvery = data[2];
    zorv::rfb::Options options = zorv::fuzz::rfbOptions(choice);
    QObject receiver;
    QString secret = QStringLiteral("secret");
    const auto reader = zorv::core::RfbReader::make(&receiver, [] {}, std::move(options), zorv::base::WipedText(secret));
    if (choice & 8)
        reader->handOverWholeUpdates(std::int64_t(piece) * 4);
    Kept kept;
    int pieces = 0;
    QByteArray greeting;
    const QByteArray first(reinterpret_cast<const char*>(data + 3), qsizetype(std::min<std::size_t>(size - 3, 12)));
    for (std::size_t at = 3; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        const std::optional<bool> rfb =
            zorv::core::greetingAdded(greeting, QByteArrayView(reinterpret_cast<const char*>(data + at), qsizetype(n)));
        check(greeting.size() <= 12 && first.startsWith(greeting));
        check(rfb.has_value() == (at + n - 3 >= 12) && (!rfb || *rfb == first.startsWith("RFB ")));
        reader->asked();
        reader->feedHere(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n)));
        std::int64_t wanted = -1;
        if (picturesEvery && ++pieces % picturesEvery == 0)
            reader->askPicture(640 * (pieces % 3), wanted = pieces);
        settle(*reader, kept, wanted);
    }
    // What a half-read update brought waits no longer.
    reader->handOverNow();
    std::int64_t none = -1;
    do
        takeOnce(*reader, kept, none);
    while (reader->holdsWork());
    zorv::bmc::aspeed::Picture own;
    // A screen is drawn once an update brought pixels; before, the client's picture is no screen.
    if (!kept.failed && kept.updatesWithPixels > 0 && reader->copyPicture(own) && !reader->hasFailed())
        check(own.width == kept.picture.width && own.height == kept.picture.height && own.pixels == kept.picture.pixels);
    reader->stop();
    QCoreApplication::sendPostedEvents();
    return 0;
}
