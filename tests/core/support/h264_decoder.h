#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace zorv::test {

// libavcodec's H.264 decoder fed whole pictures (Annex B): counts the frames it gives, their
// sizes, and what it refused or complained about. Tests using it link libavcodec and libavutil.
class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    void feed(const QByteArray& picture);
    // Drains the frames the decoder still holds.
    void finish();

    // Opened, nothing refused, no corrupt frame, no error logged while it decoded, and every
    // frame of the given size.
    bool sound(QSize size) const;

    bool opened = false;
    int frames = 0;
    int refused = 0;
    int corrupt = 0;
    int complaints = 0;  // errors libavcodec logged during feed and finish
    QList<QSize> sizes;

private:
    void receive();

    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

} // namespace zorv::test
