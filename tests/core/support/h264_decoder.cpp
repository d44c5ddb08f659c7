#include "h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>

namespace zorv::test {

namespace {

// libavcodec logs through one process-wide callback; errors are counted while a decoder works.
std::atomic<int> complaintsLogged = 0;

void countComplaints(void*, int level, const char*, va_list)
{
    if (level <= AV_LOG_ERROR)
        ++complaintsLogged;
}

// Counts the errors logged while it lives into the decoder's complaints.
class Listening {
public:
    explicit Listening(int& into) : into(into)
    {
        complaintsLogged = 0;
        av_log_set_callback(countComplaints);
    }
    ~Listening()
    {
        av_log_set_callback(av_log_default_callback);
        into += complaintsLogged;
    }

private:
    int& into;
};

} // namespace

H264Decoder::H264Decoder()
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    opened = context && packet && frame && avcodec_open2(context, codec, nullptr) == 0;
}

H264Decoder::~H264Decoder()
{
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

void H264Decoder::feed(const QByteArray& picture)
{
    if (!opened)
        return;
    Listening listening(complaints);
    QByteArray padded = picture;
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
    packet->data = reinterpret_cast<uint8_t*>(padded.data());
    packet->size = int(picture.size());
    if (avcodec_send_packet(context, packet) < 0)
        ++refused;
    receive();
}

void H264Decoder::finish()
{
    if (!opened)
        return;
    Listening listening(complaints);
    avcodec_send_packet(context, nullptr);
    receive();
}

bool H264Decoder::sound(QSize size) const
{
    return opened && refused == 0 && corrupt == 0 && complaints == 0
        && (sizes.isEmpty() || sizes == QList<QSize>{size});
}

void H264Decoder::receive()
{
    while (avcodec_receive_frame(context, frame) == 0) {
        ++frames;
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            ++corrupt;
        if (!sizes.contains(QSize(frame->width, frame->height)))
            sizes.append(QSize(frame->width, frame->height));
        av_frame_unref(frame);
    }
}

} // namespace zorv::test
