// The MJPEG reader over a 1080p stream: 60 pictures of 250 to 400 kB each (the size a
// streamer's 1080p JPEGs have at usual quality), framed as a kvmd streamer frames them, read
// in chunks of 16 kB and of 256 kB as the network hands them over. The picture bytes are
// pseudo-random: the reader never decodes them.
#include "core/drivers/kvmd/kvmd_mjpeg.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <random>

namespace {

QByteArray stream1080p()
{
    std::mt19937 dice(1080);
    QByteArray stream;
    for (int i = 0; i < 60; ++i) {
        QByteArray picture(250000 + qsizetype(dice() % 150000), Qt::Uninitialized);
        for (char& c : picture)
            c = char(dice());
        picture[0] = char(0xff);
        picture[1] = char(0xd8);
        stream += QByteArray("--boundarydonotcross\r\nContent-Type: image/jpeg\r\nContent-Length: ")
                  + QByteArray::number(picture.size())
                  + "\r\nX-Timestamp: 1718000000.123456\r\n\r\n" + picture + "\r\n";
    }
    return stream;
}

void readStream(benchmark::State& state)
{
    static const QByteArray stream = stream1080p();
    const qsizetype chunk = state.range(0);
    qint64 pictures = 0;
    for (auto _ : state) {
        zorv::core::kvmd::PictureParts parts("boundarydonotcross");
        for (qsizetype from = 0; from < stream.size(); from += chunk) {
            const qsizetype n = std::min(chunk, stream.size() - from);
            qsizetype at = 0;
            while (at < n) {
                at += parts.feed(stream.constData() + from + at, n - at);
                if (auto picture = parts.takePicture()) {
                    benchmark::DoNotOptimize(picture->constData());
                    ++pictures;
                }
            }
        }
    }
    if (pictures != 60 * qint64(state.iterations()))
        state.SkipWithError("pictures lost");
    state.SetBytesProcessed(qint64(state.iterations()) * stream.size());
}

} // namespace

BENCHMARK(readStream)->Arg(16 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
