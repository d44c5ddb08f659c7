// FFmpeg is loaded when the engine asks for it or first decodes, not by the loader at exec: its
// two libraries bring some sixty more (the codecs' own), whose loading and relocation every start
// waited for. Each FFmpeg function the engine calls is defined here under FFmpeg's own
// declaration, hidden to everything outside the engine, and hands on to the library's own, found
// at its first call. A library that does not load leaves each call failing as FFmpeg fails it (an
// error code or no object), and says so once.

#include "engine/ffmpeg_library.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <type_traits>

#include <dlfcn.h>

#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#pragma GCC visibility pop

namespace {

using LogCallback = void (*)(void*, int, const char*, va_list);

// The log callback asked for before libavutil was loaded, handed to it as it loads.
std::mutex logLock;
void* loadedAvutil = nullptr;
LogCallback wantedLog = nullptr;
bool logWanted = false;

void* load(const char* name)
{
    void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        qWarning("Zorv: %s could not be loaded, so no video is decoded: %s", name, dlerror());
    return library;
}

void* avutil()
{
    static void* const library = [] {
        void* opened = load("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        std::lock_guard guard(logLock);
        loadedAvutil = opened;
        if (opened != nullptr && logWanted)
            if (auto* set = reinterpret_cast<decltype(&av_log_set_callback)>(dlsym(opened, "av_log_set_callback")))
                set(wantedLog);
        return opened;
    }();
    return library;
}

void* avcodec()
{
    // libavutil first, so that its log callback is set before any codec speaks.
    static void* const library = avutil() ? load("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)) : nullptr;
    return library;
}

// Only the windows that paint their pictures themselves convert them: loaded at the first call.
void* swscale()
{
    static void* const library = avutil() ? load("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)) : nullptr;
    return library;
}

template <typename Function>
Function* find(void* library, const char* name)
{
    return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

template <typename Function>
struct AnswerOf;
template <typename Answer, typename... Arguments>
struct AnswerOf<Answer(Arguments...)> {
    using type = Answer;
};

// What a call answers when its library is missing: what FFmpeg answers for a failure.
template <typename Answer>
Answer missing()
{
    if constexpr (std::is_void_v<Answer>)
        return;
    else if constexpr (std::is_same_v<Answer, const char*>)
        return "";
    else if constexpr (std::is_pointer_v<Answer>)
        return nullptr;
    else
        return AVERROR(ENOSYS);
}

} // namespace

void zorv::engine::loadFfmpeg() { avcodec(); }

// The body of one handed-on function: its library's own, found once.
#define ZORV_HAND_ON(library, name, ...)                                                    \
    static auto* const real = find<decltype(::name)>(library(), #name);                    \
    if (real == nullptr)                                                                    \
        return missing<AnswerOf<decltype(::name)>::type>();                                 \
    return real(__VA_ARGS__)

extern "C" {

void av_log_set_callback(LogCallback callback)
{
    std::lock_guard guard(logLock);
    if (loadedAvutil == nullptr) {
        wantedLog = callback;
        logWanted = true;
        return;
    }
    static auto* const real = find<decltype(::av_log_set_callback)>(loadedAvutil, "av_log_set_callback");
    if (real != nullptr)
        real(callback);
}

AVBufferRef* av_buffer_create(uint8_t* data, size_t size, void (*release)(void*, uint8_t*), void* opaque, int flags)
{
    ZORV_HAND_ON(avutil, av_buffer_create, data, size, release, opaque, flags);
}

void av_buffer_unref(AVBufferRef** buffer) { ZORV_HAND_ON(avutil, av_buffer_unref, buffer); }

int av_buffer_get_ref_count(const AVBufferRef* buffer) { ZORV_HAND_ON(avutil, av_buffer_get_ref_count, buffer); }

AVFrame* av_frame_alloc(void) { ZORV_HAND_ON(avutil, av_frame_alloc); }

void av_frame_free(AVFrame** frame) { ZORV_HAND_ON(avutil, av_frame_free, frame); }

int av_frame_get_buffer(AVFrame* frame, int align) { ZORV_HAND_ON(avutil, av_frame_get_buffer, frame, align); }

const AVPixFmtDescriptor* av_pix_fmt_desc_get(enum AVPixelFormat format)
{
    ZORV_HAND_ON(avutil, av_pix_fmt_desc_get, format);
}

void av_read_image_line2(void* destination, const uint8_t* data[4], const int linesize[4],
                         const AVPixFmtDescriptor* descriptor, int x, int y, int component, int width,
                         int readPaletteComponent, int destinationElementSize)
{
    ZORV_HAND_ON(avutil, av_read_image_line2, destination, data, linesize, descriptor, x, y, component, width,
                 readPaletteComponent, destinationElementSize);
}

int av_strerror(int error, char* text, size_t size)
{
    // The text is written even when the library is missing: callers print it.
    if (avutil() == nullptr && text != nullptr && size > 0)
        text[0] = '\0';
    ZORV_HAND_ON(avutil, av_strerror, error, text, size);
}

const char* av_version_info(void) { ZORV_HAND_ON(avutil, av_version_info); }

const char* avutil_configuration(void) { ZORV_HAND_ON(avutil, avutil_configuration); }

const char* avutil_license(void) { ZORV_HAND_ON(avutil, avutil_license); }

AVPacket* av_packet_alloc(void) { ZORV_HAND_ON(avcodec, av_packet_alloc); }

void av_packet_free(AVPacket** packet) { ZORV_HAND_ON(avcodec, av_packet_free, packet); }

void av_parser_close(AVCodecParserContext* parser) { ZORV_HAND_ON(avcodec, av_parser_close, parser); }

AVCodecParserContext* av_parser_init(int codec) { ZORV_HAND_ON(avcodec, av_parser_init, codec); }

int av_parser_parse2(AVCodecParserContext* parser, AVCodecContext* context, uint8_t** out, int* outSize,
                     const uint8_t* in, int inSize, int64_t pts, int64_t dts, int64_t position)
{
    ZORV_HAND_ON(avcodec, av_parser_parse2, parser, context, out, outSize, in, inSize, pts, dts, position);
}

void avcodec_align_dimensions2(AVCodecContext* context, int* width, int* height, int linesizeAlign[AV_NUM_DATA_POINTERS])
{
    ZORV_HAND_ON(avcodec, avcodec_align_dimensions2, context, width, height, linesizeAlign);
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) { ZORV_HAND_ON(avcodec, avcodec_alloc_context3, codec); }

int avcodec_default_get_buffer2(AVCodecContext* context, AVFrame* frame, int flags)
{
    ZORV_HAND_ON(avcodec, avcodec_default_get_buffer2, context, frame, flags);
}

const AVCodec* avcodec_find_decoder(enum AVCodecID codec) { ZORV_HAND_ON(avcodec, avcodec_find_decoder, codec); }

void avcodec_flush_buffers(AVCodecContext* context) { ZORV_HAND_ON(avcodec, avcodec_flush_buffers, context); }

void avcodec_free_context(AVCodecContext** context) { ZORV_HAND_ON(avcodec, avcodec_free_context, context); }

void av_packet_unref(AVPacket* packet) { ZORV_HAND_ON(avcodec, av_packet_unref, packet); }

int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options)
{
    ZORV_HAND_ON(avcodec, avcodec_open2, context, codec, options);
}

int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame)
{
    ZORV_HAND_ON(avcodec, avcodec_receive_frame, context, frame);
}

int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet)
{
    ZORV_HAND_ON(avcodec, avcodec_send_packet, context, packet);
}

struct SwsContext* sws_getCachedContext(struct SwsContext* context, int sourceWidth, int sourceHeight,
                                        enum AVPixelFormat sourceFormat, int width, int height,
                                        enum AVPixelFormat format, int flags, SwsFilter* sourceFilter,
                                        SwsFilter* filter, const double* parameters)
{
    ZORV_HAND_ON(swscale, sws_getCachedContext, context, sourceWidth, sourceHeight, sourceFormat, width, height, format,
                 flags, sourceFilter, filter, parameters);
}

void sws_freeContext(struct SwsContext* context) { ZORV_HAND_ON(swscale, sws_freeContext, context); }

int sws_scale(struct SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceY,
              int sliceHeight, uint8_t* const out[], const int outStrides[])
{
    ZORV_HAND_ON(swscale, sws_scale, context, source, sourceStrides, sliceY, sliceHeight, out, outStrides);
}

int sws_setColorspaceDetails(struct SwsContext* context, const int inverseTable[4], int sourceRange,
                             const int table[4], int range, int brightness, int contrast, int saturation)
{
    ZORV_HAND_ON(swscale, sws_setColorspaceDetails, context, inverseTable, sourceRange, table, range, brightness,
                 contrast, saturation);
}

const int* sws_getCoefficients(int colourspace) { ZORV_HAND_ON(swscale, sws_getCoefficients, colourspace); }

} // extern "C"
