#include "support/clips.h"

#include "core/video/h264_units.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace zorv::test {

namespace {

// Runs ffmpeg with a plain fork and exec. QProcess starts its child with a vfork-like clone
// that runs in this process's memory; under ThreadSanitizer that child leaves the calling
// thread's race-detector state broken, and every race reported afterwards is false.
bool runFfmpeg(const QStringList& arguments)
{
    std::vector<QByteArray> words{QByteArrayLiteral("ffmpeg")};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

QByteArray ffmpegMake(const QStringList& arguments, const QString& suffix)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.") + suffix);
    if (!runFfmpeg(QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments + QStringList{out}))
        return {};
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<Unit> accessUnits(const QByteArray& stream)
{
    QList<Unit> units;
    const auto* base = reinterpret_cast<const std::uint8_t*>(stream.constData());
    Unit current;
    for (const core::H264Unit& nal : core::h264Units(base, static_cast<std::size_t>(stream.size()))) {
        const int type = nal.data[0] & 0x1f;
        if (type == 9 && !current.bytes.isEmpty()) {
            units.append(current);
            current = Unit{};
        }
        current.bytes.append(QByteArray::fromRawData("\0\0\0\1", 4));
        current.bytes.append(reinterpret_cast<const char*>(nal.data), static_cast<qsizetype>(nal.size));
        current.key = current.key || type == 5;
    }
    if (!current.bytes.isEmpty())
        units.append(current);
    return units;
}

QList<Unit> h264Clip(const QString& source, const QString& profile, int frames, int keyEvery, const QStringList& extra)
{
    const QByteArray stream = ffmpegMake(
        QStringList{"-f", "lavfi", "-i", source, "-frames:v", QString::number(frames)} + extra +
            QStringList{"-c:v", "libx264", "-profile:v", profile, "-pix_fmt", "yuv420p", "-preset", "ultrafast",
                        "-tune", "zerolatency", "-g", QString::number(keyEvery), "-bf", "0", "-x264-params",
                        "aud=1:repeat-headers=1", "-f", "h264"},
        QStringLiteral("h264"));
    return accessUnits(stream);
}

QByteArray stillPicture(const QString& source, const QString& codec, const QString& pixelForm)
{
    return ffmpegMake(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "1", "-c:v", codec, "-pix_fmt", pixelForm,
                                  "-f", "image2"},
                      codec == QStringLiteral("png") ? QStringLiteral("png") : QStringLiteral("jpg"));
}

QByteArray packedPicture(int width, int height, const QList<PackedRect>& rects)
{
    QByteArray out("ZRSC");
    auto word = [&out](int value) {
        out.append(static_cast<char>(value & 0xff));
        out.append(static_cast<char>((value >> 8) & 0xff));
    };
    word(width);
    word(height);
    word(static_cast<int>(rects.size()));
    word(0);
    for (const PackedRect& r : rects) {
        word(r.x);
        word(r.y);
        word(r.width);
        word(r.height);
    }
    for (const PackedRect& r : rects) {
        for (int i = 0; i < r.width * r.height; ++i) {
            out.append(static_cast<char>(r.red));
            out.append(static_cast<char>(r.green));
            out.append(static_cast<char>(r.blue));
        }
    }
    return out;
}

} // namespace zorv::test
