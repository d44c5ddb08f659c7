#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zorv::test {

// One H.264 access unit of a clip, Annex B, and whether it holds a key picture.
struct Unit {
    QByteArray bytes;
    bool key = false;
};

// Runs the ffmpeg command with these arguments, writing to a file of the given suffix, and
// answers the file's bytes (empty when ffmpeg failed).
QByteArray ffmpegMake(const QStringList& arguments, const QString& suffix);

// A clip of a lavfi source (e.g. "testsrc2=size=320x240:rate=30") encoded with libx264 at a
// profile ("baseline", "main", "high"), 4:2:0, one access unit per picture, a key picture
// every `keyEvery` pictures.
QList<Unit> h264Clip(const QString& source, const QString& profile, int frames, int keyEvery = 30,
                     const QStringList& extra = {});
// The same source's access units cut from an Annex-B byte stream at its delimiters.
QList<Unit> accessUnits(const QByteArray& stream);

// One still picture of a lavfi source in a format ("mjpeg" or "png") and pixel form.
QByteArray stillPicture(const QString& source, const QString& codec, const QString& pixelForm);

// A packed screen picture of the given size and rectangles, each rectangle filled with one
// colour (red, green, blue).
struct PackedRect {
    int x, y, width, height;
    quint8 red, green, blue;
};
QByteArray packedPicture(int width, int height, const QList<PackedRect>& rects);

} // namespace zorv::test
