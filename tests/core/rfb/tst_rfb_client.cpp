// test-links: zlib libturbojpeg
#include "base/error.h"
#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rfb_reader.h"
#include "core/rfb/rfb_requests.h"

#include "base/wiped_text.h"
#include "core/rfb/packed_picture_read.h"

#include <QTest>

#include <turbojpeg.h>
#include <cstring>
#include <zlib.h>

using zorv::rfb::Client;
using zorv::rfb::Options;

namespace {

QByteArray u16(int v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xff);
}

QByteArray u32(quint32 v)
{
    return u16(int(v >> 16)) + u16(int(v & 0xffff));
}

QByteArray serverInit(int w, int h, const QByteArray& name = "desk")
{
    return u16(w) + u16(h) + QByteArray(16, '\0') + u32(quint32(name.size())) + name;
}

// A 3.8 server offering None, then its init for a screen of w x h.
QByteArray opened(int w = 100, int h = 100)
{
    return QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(0) + serverInit(w, h);
}

QByteArray rectangle(int x, int y, int w, int h, qint32 encoding)
{
    return u16(x) + u16(y) + u16(w) + u16(h) + u32(quint32(encoding));
}

QByteArray update(int rectangles)
{
    return QByteArray(1, '\0') + u16(rectangles);
}

QByteArray pixel32(int r, int g, int b)
{
    return QByteArray(1, char(r)) + char(g) + char(b) + char(0);
}

Options allEncodings()
{
    Options options;
    options.encodings = {7, 16, 5, 1, 0, -223};
    options.securityTypes = {1, 2};
    return options;
}

std::optional<zorv::base::Error> feed(Client& client, const QByteArray& bytes, qint64 now = 0)
{
    return client.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), now);
}

QByteArray zlibOf(const QByteArray& plain)
{
    z_stream z{};
    deflateInit(&z, 6);
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - int(z.avail_out));
    deflateEnd(&z);
    return out;
}

QByteArray compact(int length)
{
    QByteArray out(1, char(length & 0x7f));
    if (length > 0x7f) {
        out[0] = char(out[0] | 0x80);
        out.append(char((length >> 7) & 0x7f));
        if (length > 0x3fff) {
            out[1] = char(out[1] | 0x80);
            out.append(char(length >> 14));
        }
    }
    return out;
}

// One update of every lossless encoding on a 100 x 100 screen.
QByteArray everyEncoding()
{
    QByteArray bytes = QByteArray(1, '\0') + update(7);
    bytes += rectangle(0, 0, 20, 10, 0);
    for (int i = 0; i < 200; ++i)
        bytes += pixel32(i, 255 - i, i * 3);
    bytes += rectangle(30, 40, 20, 10, 1) + u16(0) + u16(0);
    // Hextile 20 x 20: a raw tile, then tiles on a kept background with subrectangles.
    bytes += rectangle(60, 0, 20, 20, 5);
    bytes += QByteArray(1, 1);
    for (int i = 0; i < 256; ++i)
        bytes += pixel32(i, 7, 9);
    bytes += QByteArray(1, 2 | 4 | 8) + pixel32(10, 20, 30) + pixel32(200, 0, 0) + QByteArray(1, 1) + QByteArray("\x11\x10", 2);
    bytes += QByteArray(1, 8 | 16) + QByteArray(1, 2) + pixel32(1, 2, 3) + QByteArray("\x00\x00", 2) + pixel32(4, 5, 6) + QByteArray("\x22\x31", 2);
    bytes += QByteArray(1, 0);
    // Tight: fill, then a palette of two colours sent raw, then a copy filter through zlib.
    bytes += rectangle(0, 50, 30, 20, 7) + QByteArray(1, char(0x80)) + QByteArray("\x0a\x0b\x0c", 3);
    bytes += rectangle(40, 50, 8, 1, 7) + QByteArray(1, 0x40) + QByteArray(1, 1) + QByteArray(1, 1)
        + QByteArray("\x01\x02\x03\xfa\xfb\xfc", 6) + QByteArray(1, char(0xa5));
    QByteArray copy;
    for (int i = 0; i < 4 * 3 * 3; ++i)
        copy += char(i * 5);
    const QByteArray packedCopy = zlibOf(copy);
    bytes += rectangle(50, 50, 4, 3, 7) + QByteArray(1, 0) + compact(int(packedCopy.size())) + packedCopy;
    // ZRLE 70 x 30: a solid tile, a packed-palette tile and a palette-RLE tile.
    // then 6 x 30: one pixel of entry 0 and a run of 179 of entry 1.
    QByteArray tiles = QByteArray(1, 1) + QByteArray("\x11\x22\x33", 3);
    tiles += QByteArray(1, char(130)) + QByteArray("\x05\x06\x07\x08\x09\x0a", 6) + QByteArray(1, 0)
        + QByteArray(1, char(0x81)) + QByteArray(1, char(178));
    const QByteArray zrle = zlibOf(tiles);
    bytes += rectangle(0, 70, 70, 30, 16) + u32(quint32(zrle.size())) + zrle;
    return bytes;
}

// A photo-like picture of w x h, RGB.
std::vector<std::uint8_t> photo(int w, int h)
{
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t n = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
            n = (n ^ (n >> 13)) * 1274126177u;
            std::uint8_t* p = rgb.data() + (std::size_t(y) * w + x) * 3;
            p[0] = std::uint8_t(x * 255 / w + (n & 15));
            p[1] = std::uint8_t(y * 255 / h + ((n >> 8) & 15));
            p[2] = std::uint8_t((x + y) + ((n >> 16) & 31));
        }
    return rgb;
}

QByteArray jpegOf(const std::vector<std::uint8_t>& rgb, int w, int h, int subsampling, int flags = 0, int format = TJPF_RGB)
{
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(compressor, rgb.data(), w, 0, h, format, &out, &size, subsampling, 80, flags);
    QByteArray bytes = failed ? QByteArray() : QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(compressor);
    return bytes;
}

// libjpeg-turbo's own decoding of a JPEG, RGB.
std::vector<std::uint8_t> turboDecoded(const QByteArray& jpeg, int w, int h)
{
    tjhandle decompressor = tjInitDecompress();
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    tjDecompress2(decompressor, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()),
                  rgb.data(), w, 0, h, TJPF_RGB, 0);
    tjDestroy(decompressor);
    return rgb;
}

Options withJpeg()
{
    Options options;
    options.encodings = {7, 1, 0, -223, -24};
    auto pixels = std::make_shared<zorv::core::JpegPixels>();
    options.jpeg = [pixels](std::span<const std::uint8_t> bytes, int w, int h, std::uint8_t* into, std::size_t pitch) {
        return pixels->decodeInto(bytes, w, h, into, pitch);
    };
    return options;
}

QByteArray tightJpeg(int x, int y, int w, int h, const QByteArray& jpeg)
{
    return QByteArray(1, 0) + QByteArray(1, 0) + u16(1) + u16(x) + u16(y) + u16(w) + u16(h) + u32(7)
        + QByteArray(1, char(0x90)) + compact(int(jpeg.size())) + jpeg;
}


// The screen a server paints and the pixels a plain painting of its rectangles gives, pixel by
// pixel, for pictures whose every pixel differs from its neighbours.
struct Painting {
    int width = 0, height = 0;
    std::vector<std::uint8_t> expected;
    QByteArray bytes; // the rectangles as the server sends them

    Painting(int w, int h) : width(w), height(h), expected(std::size_t(w) * h * 3) {}
    static QByteArray rgb(int x, int y, int salt)
    {
        return QByteArray(1, char(x * 7 + y * 3 + salt)) + char(x * 5 + y * 11 + 1 + salt) + char(x * 13 + y + salt * 3);
    }
    void set(int x, int y, const QByteArray& colour)
    {
        std::memcpy(expected.data() + (std::size_t(y) * width + x) * 3, colour.constData(), 3);
    }
    void fill(int x, int y, int w, int h, const QByteArray& colour)
    {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                set(c, r, colour);
    }
    // The whole screen in Raw, as the first picture every rectangle is drawn over.
    void rawScreen()
    {
        bytes += rectangle(0, 0, width, height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                set(x, y, rgb(x, y, 99));
                bytes += rgb(x, y, 99) + char(0x5a);
            }
    }
    void raw(int x, int y, int w, int h)
    {
        bytes += rectangle(x, y, w, h, 0);
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) {
                set(c, r, rgb(c, r, 1));
                bytes += rgb(c, r, 1) + char(0xa5);
            }
    }
    // Tiles in turn: raw; background and foreground given with subrectangles in the
    // foreground; a background alone; the kept background with coloured subrectangles. With
    // small set, up to 60 overlapping subrectangles a tile, 1 to 6 pixels wide and 1 to 5 high,
    // as a noisy screen's tiles are sent.
    void hextile(int x, int y, int w, int h, bool small = false)
    {
        bytes += rectangle(x, y, w, h, 5);
        QByteArray background = QByteArray(3, '\0'), foreground = QByteArray(3, '\0');
        int tile = 0;
        for (int ty = y; ty < y + h; ty += 16)
            for (int tx = x; tx < x + w; tx += 16, ++tile) {
                const int tw = std::min(16, x + w - tx), th = std::min(16, y + h - ty);
                const int kind = tile % 4;
                if (kind == 0) {
                    bytes += char(1);
                    for (int r = ty; r < ty + th; ++r)
                        for (int c = tx; c < tx + tw; ++c) {
                            set(c, r, rgb(c, r, 2));
                            bytes += rgb(c, r, 2) + char(0x33);
                        }
                    continue;
                }
                if (kind == 1 || kind == 2)
                    background = rgb(tx, ty, 3);
                if (kind == 1)
                    foreground = rgb(tx, ty, 4);
                const int subrects = kind == 2 ? 0 : std::min(tw * th, small ? 60 : 9);
                bytes += char(kind == 1 ? 2 | 4 | 8 : kind == 2 ? 2 : 8 | 16);
                if (kind == 1 || kind == 2)
                    bytes += background + char(0);
                if (kind == 1)
                    bytes += foreground + char(0);
                fill(tx, ty, tw, th, background);
                if (!subrects)
                    continue;
                bytes += char(subrects);
                for (int i = 0; i < subrects; ++i) {
                    const int sx = small ? (i * 11 + tile) % tw : (i * 5) % tw, sy = small ? (i * 7 + tile * 3) % th : (i * 3) % th;
                    const int sw = 1 + (i * 7 + tile) % std::min(tw - sx, small ? 6 : 16);
                    const int sh = 1 + (i * 2 + tile) % std::min(th - sy, small ? 5 : 16);
                    const QByteArray colour = kind == 3 ? rgb(sx, sy, 5 + i) : foreground;
                    if (kind == 3)
                        bytes += colour + char(0);
                    bytes += char(sx << 4 | sy);
                    bytes += char((sw - 1) << 4 | (sh - 1));
                    fill(tx + sx, ty + sy, sw, sh, colour);
                }
            }
    }
    void tightFill(int x, int y, int w, int h)
    {
        bytes += rectangle(x, y, w, h, 7) + char(0x80) + rgb(x, y, 6);
        fill(x, y, w, h, rgb(x, y, 6));
    }
    // The palette filter: one bit an index for two colours, a byte for more; through stream 0
    // from 12 bytes of indices on, else as they are.
    void tightPalette(int x, int y, int w, int h, int colours)
    {
        bytes += rectangle(x, y, w, h, 7) + char(0x40) + char(1) + char(colours - 1);
        for (int i = 0; i < colours; ++i)
            bytes += rgb(i, colours, 12);
        QByteArray indices;
        for (int r = 0; r < h; ++r) {
            int byte = 0, filled = 0;
            for (int c = 0; c < w; ++c) {
                const int index = (c * 3 + r * 7 + (c * r) % 5) % colours;
                set(x + c, y + r, rgb(index, colours, 12));
                if (colours > 2) {
                    indices += char(index);
                    continue;
                }
                byte = byte << 1 | index;
                if (++filled == 8) {
                    indices += char(byte);
                    byte = filled = 0;
                }
            }
            if (filled)
                indices += char(byte << (8 - filled));
        }
        if (indices.size() < 12) {
            bytes += indices;
        } else {
            const QByteArray packed = zlibOf(indices);
            bytes += compact(int(packed.size())) + packed;
        }
    }
    // 64 x 64 tiles in turn, from the given kind on: raw, solid, packed palettes of 2, 3 and 7
    // colours, plain RLE, palette RLE.
    void zrle(int x, int y, int w, int h, int firstKind)
    {
        QByteArray tiles;
        int tile = 0;
        for (int ty = y; ty < y + h; ty += 64)
            for (int tx = x; tx < x + w; tx += 64, ++tile) {
                const int tw = std::min(64, x + w - tx), th = std::min(64, y + h - ty);
                const int kind = (firstKind + tile) % 7;
                if (kind == 0) {
                    tiles += char(0);
                    for (int r = ty; r < ty + th; ++r)
                        for (int c = tx; c < tx + tw; ++c) {
                            set(c, r, rgb(c, r, 7));
                            tiles += rgb(c, r, 7);
                        }
                } else if (kind == 1) {
                    tiles += char(1) + rgb(tx, ty, 8);
                    fill(tx, ty, tw, th, rgb(tx, ty, 8));
                } else if (kind <= 4) {
                    const int colours = kind == 2 ? 2 : kind == 3 ? 3 : 7;
                    const int bits = colours == 2 ? 1 : colours <= 4 ? 2 : 4;
                    tiles += char(colours);
                    for (int i = 0; i < colours; ++i)
                        tiles += rgb(i, tile, 9);
                    for (int r = 0; r < th; ++r) {
                        int byte = 0, filled = 0;
                        for (int c = 0; c < tw; ++c) {
                            const int index = (c * 3 + r * 5 + tile) % colours;
                            set(tx + c, ty + r, rgb(index, tile, 9));
                            byte = byte << bits | index;
                            filled += bits;
                            if (filled == 8) {
                                tiles += char(byte);
                                byte = filled = 0;
                            }
                        }
                        if (filled)
                            tiles += char(byte << (8 - filled));
                    }
                } else {
                    const bool palette = kind == 6;
                    const int colours = 5;
                    tiles += char(palette ? 128 + colours : 128);
                    if (palette)
                        for (int i = 0; i < colours; ++i)
                            tiles += rgb(i, tile, 10);
                    int done = 0;
                    for (int run = 0; done < tw * th; ++run) {
                        const int length = std::min(tw * th - done, 1 + (run * 37) % 300);
                        const QByteArray colour = palette ? rgb(run % colours, tile, 10) : rgb(run, tile, 11);
                        if (palette)
                            tiles += char(length == 1 ? run % colours : 0x80 | run % colours);
                        else
                            tiles += colour;
                        if (!palette || length > 1) {
                            int left = length - 1;
                            for (; left >= 255; left -= 255)
                                tiles += char(255);
                            tiles += char(left);
                        }
                        for (int i = done; i < done + length; ++i)
                            set(tx + i % tw, ty + i / tw, colour);
                        done += length;
                    }
                }
            }
        const QByteArray packed = zlibOf(tiles);
        bytes += rectangle(x, y, w, h, 16) + u32(quint32(packed.size())) + packed;
    }
};

} // namespace

class RfbClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handshake_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("version");
        const QByteArray rest = QByteArray("\x01\x01", 2) + u32(0) + serverInit(10, 10);
        QTest::newRow("3.889 is 3.8") << QByteArray("RFB 003.889\n") + rest << "" << "" << 8;
        QTest::newRow("3.7") << QByteArray("RFB 003.007\n") + QByteArray("\x01\x01", 2) + serverInit(10, 10) << "" << "" << 7;
        QTest::newRow("3.5 is 3.3") << QByteArray("RFB 003.005\n") + u32(1) + serverInit(10, 10) << "" << "" << 3;
        QTest::newRow("4.1") << QByteArray("RFB 004.001\n") << "unsupported" << "the server speaks RFB 4.1, which this program does not" << 0;
        QTest::newRow("letter in the digits") << QByteArray("RFB 003.0a8\n") << "protocol" << "what answers is not a VNC server (its greeting is not RFB)" << 0;
        QTest::newRow("no newline") << QByteArray("RFB 003.008 ") << "protocol" << "what answers is not a VNC server (its greeting is not RFB)" << 0;
        QTest::newRow("types the client does not speak") << QByteArray("RFB 003.008\n") + QByteArray("\x04\x13\x10\x13\x05", 5)
            << "unsupported" << "the server asks for a way of signing in this program does not speak (RA2, type 5, Tight, type 16, VeNCrypt, type 19)" << 0;
        QByteArray manyTypes(1, char(255));
        for (int i = 0; i < 255; ++i)
            manyTypes += char(3 + i % 253);
        QTest::newRow("255 types the client does not speak") << QByteArray("RFB 003.008\n") + manyTypes << "unsupported"
            << "the server asks for a way of signing in this program does not speak (type 3, type 4, RA2, type 5, RA2ne, type 6, "
               "type 7, type 8, type 9, type 10 and 245 more)" << 0;
        QTest::newRow("3.3 type 300") << QByteArray("RFB 003.003\n") + u32(300) << "unsupported"
            << "the server asks for a way of signing in this program does not speak (type 300)" << 0;
        QTest::newRow("refused with a reason") << QByteArray("RFB 003.008\n") + QByteArray(1, 0) + u32(21) + QByteArray("  Too\tmany\n\nviewers  ")
            << "refused" << "the server refused the connection: Too many viewers" << 0;
        QTest::newRow("refused, reason of control bytes") << QByteArray("RFB 003.008\n") + QByteArray(1, 0) + u32(3) + QByteArray("\t\n\r")
            << "refused" << "the server refused the connection: no reason given" << 0;
        QTest::newRow("reason too long") << QByteArray("RFB 003.008\n") + QByteArray(1, 0) + u32(1025)
            << "limit" << "the server gives a reason of 1025 bytes, which is no reason" << 0;
        QTest::newRow("sign-in refused on 3.8") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(1) + u32(6) + "Denied"
            << "refused" << "Denied" << 0;
        QTest::newRow("too many sign-ins") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(2)
            << "refused" << "the server says there were too many failed sign-ins, and shuts this address out for a while" << 0;
        QTest::newRow("meaningless result") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(7)
            << "protocol" << "the server answered the sign-in with 7, which means nothing" << 0;
        QTest::newRow("largest screen") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(0) + serverInit(8192, 1953) << "" << "" << 8;
        QTest::newRow("more than 16 Mpx") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(0) + serverInit(4000, 4001)
            << "limit" << "a screen of 4000 by 4001 pixels, which is more than this program shows" << 0;
        QTest::newRow("wider than 8192") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(0) + serverInit(8193, 1)
            << "limit" << "a screen of 8193 by 1 pixels, which is more than this program shows" << 0;
        QTest::newRow("name too long") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x01", 2) + u32(0) + u16(10) + u16(10) + QByteArray(16, '\0') + u32(1025)
            << "limit" << "the server gives itself a name of 1025 bytes, which is no name" << 0;
    }
    void handshake()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, version);
        // Fed one byte at a time: the parser must be resumable at every byte.
        Client client(allEncodings());
        std::optional<zorv::base::Error> failure;
        for (char byte : server) {
            failure = feed(client, QByteArray(1, byte));
            if (failure)
                break;
        }
        if (code.isEmpty()) {
            QVERIFY2(!failure, failure ? failure->message.c_str() : "");
            QCOMPARE(client.phase(), 9);
            QCOMPARE(client.version(), version);
            const QByteArray out = client.takeOutput();
            // version, maybe the type, ClientInit, SetPixelFormat and SetEncodings (6 of them).
            QVERIFY(out.endsWith(QByteArray(QByteArray("\x02\x00\x00\x06", 4) + u32(7) + u32(16) + u32(5) + u32(1) + u32(0) + u32(quint32(-223)))));
        } else {
            QVERIFY(failure);
            QCOMPARE(QString::fromStdString(failure->code), code);
            QCOMPARE(QString::fromStdString(failure->message), message);
            QCOMPARE(feed(client, "x")->message, std::string("the connection to the server is over"));
        }
    }

    // Without a saved password VNC Authentication is not taken, and the refusal says why.
    void aPasswordAskedAndNoneSaved_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::newRow("3.8 offering VNC Authentication alone") << QByteArray("RFB 003.008\n") + QByteArray("\x01\x02", 2);
        QTest::newRow("3.8 offering it among others") << QByteArray("RFB 003.008\n") + QByteArray("\x03\x10\x02\x13", 4);
        QTest::newRow("3.3 choosing it") << QByteArray("RFB 003.003\n") + u32(2);
    }
    void aPasswordAskedAndNoneSaved()
    {
        QFETCH(QByteArray, server);
        Options options = allEncodings();
        options.securityTypes = {1};
        Client client(options);
        const auto failure = feed(client, server);
        QVERIFY(failure);
        QCOMPARE(failure->code, std::string("no_password"));
        QCOMPARE(failure->message, std::string("the server asks for a password, and none is saved for it"));
    }

    void vncAuthenticationWaitsForItsAnswer()
    {
        Client client(allEncodings());
        QVERIFY(!feed(client, QByteArray("RFB 003.008\n") + QByteArray("\x01\x02", 2) + QByteArray(16, 'c')));
        QVERIFY(client.challenge());
        QCOMPARE(*client.challenge(), (std::array<std::uint8_t, 16>{'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c'}));
        const std::array<std::uint8_t, 16> answer{};
        QVERIFY(!client.answerChallenge(answer.data(), 16, 0));
        QVERIFY(!client.challenge());
        const auto refused = feed(client, u32(1) + u32(21) + "Authentication failed");
        QCOMPARE(refused->code, std::string("auth"));
        QCOMPARE(refused->message, std::string("Authentication failed"));

        Client early(allEncodings());
        QCOMPARE(early.answerChallenge(answer.data(), 15, 0)->message, std::string("an answer to a challenge the server did not ask"));
    }

    void badServerMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown message") << QByteArray(1, 4) << "protocol" << "a message of a kind this program does not read (type 4)";
        QTest::newRow("pseudo-encoding as a rectangle") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, -24)
            << "protocol" << "a rectangle in an encoding this program did not ask for (-24)";
        QTest::newRow("encoding not asked") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 2)
            << "protocol" << "a rectangle in an encoding this program did not ask for (2)";
        QTest::newRow("outside the screen") << QByteArray(1, 0) + update(1) + rectangle(90, 5, 11, 1, 0)
            << "protocol" << "a rectangle outside the screen (11 by 1 at 90, 5 on 100 by 100)";
        QByteArray many = QByteArray(1, 0) + update(5);
        for (int i = 0; i < 4; ++i)
            many += rectangle(0, 0, 100, 100, 1) + u16(0) + u16(0);
        QTest::newRow("more pixels than an update may change") << many + rectangle(0, 0, 1, 1, 1)
            << "limit" << "the server sends more pixels in one update than its screen could change";
        QTest::newRow("copied from outside") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 10, 10, 1) + u16(95) + u16(0)
            << "protocol" << "a rectangle copied from outside the screen";
        QTest::newRow("hextile subrectangle outside its tile") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 16, 16, 5)
                + QByteArray(1, 8) + QByteArray(1, 1) + QByteArray("\xf0\x10", 2)
            << "protocol" << "a Hextile subrectangle outside its tile";
        QTest::newRow("tight too wide") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 2049, 1, 7)
            << "protocol" << "a rectangle outside the screen (2049 by 1 at 0, 0 on 100 by 100)";
        QTest::newRow("tight method 10") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 4, 4, 7) + QByteArray(1, char(0xa0))
            << "protocol" << "a Tight rectangle of a kind this program does not read (method 10)";
        QTest::newRow("tight filter 3") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 4, 4, 7) + QByteArray("\x40\x03", 2)
            << "protocol" << "a Tight filter there is none of (3)";
        QTest::newRow("tight jpeg not asked") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 4, 4, 7) + QByteArray("\x90\x02\xff\xd8", 4)
            << "protocol" << "a Tight JPEG, which this program did not ask for";
        // A JPEG may be up to four times its rectangle's pixels (a real server sends such for noise).
        QTest::newRow("tight jpeg of four times its pixels") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 4, 4, 7)
                + QByteArray(1, char(0x90)) + compact(16 * 12 + 8192) + QByteArray(16 * 12 + 8192, '\xff')
            << "protocol" << "a Tight JPEG, which this program did not ask for";
        QTest::newRow("tight jpeg larger still") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 4, 4, 7)
                + QByteArray(1, char(0x90)) + compact(16 * 12 + 8193)
            << "limit" << "a JPEG of 8385 bytes for a rectangle of 4 by 4, which is more than it could hold";
        QTest::newRow("tight index past the palette") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 8, 1, 7)
                + QByteArray("\x40\x01\x00\x01\x02\x03\x01", 7)
            << "protocol" << "an index past the palette";
        QTest::newRow("tight index past a palette of three") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 4, 1, 7)
                + QByteArray("\x40\x01\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x01\x03\x02", 16)
            << "protocol" << "an index past the palette";
        QTest::newRow("tight index past one colour in a later row") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 3, 2, 7)
                + QByteArray("\x40\x01\x00\x01\x02\x03\x00\x20", 8)
            << "protocol" << "an index past the palette";
        QByteArray lastPastFive = QByteArray(39, 4) + QByteArray(1, 5);
        for (int i = 0; i < 39; ++i)
            lastPastFive[i] = char(i % 5);
        QTest::newRow("tight index past a palette of five at the last pixel") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 40, 1, 7)
                + QByteArray("\x40\x01\x04", 3) + QByteArray(15, 7) + compact(int(zlibOf(lastPastFive).size())) + zlibOf(lastPastFive)
            << "protocol" << "an index past the palette";
        QTest::newRow("tight index past one colour in a whole byte") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 16, 1, 7)
                + QByteArray("\x40\x01\x00\x01\x02\x03\x00\x10", 8)
            << "protocol" << "an index past the palette";
        QTest::newRow("tight stream longer than it could be") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 2, 2, 7)
                + QByteArray(1, 0) + compact(12 + 4097)
            << "limit" << "a Tight stream of 4109 bytes for 12 bytes of pixels, which is more than it could hold";
        QTest::newRow("tight stream that does not inflate") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 2, 2, 7)
                + QByteArray(1, 0) + compact(2) + QByteArray("\x88\x98", 2)
            << "protocol" << "a Tight stream that does not inflate";
        QTest::newRow("tight stream short of its rectangle") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 2, 2, 7)
                + QByteArray(1, 0) + compact(int(zlibOf("short").size())) + zlibOf("short")
            << "protocol" << "a Tight stream that holds less than its rectangle";
        QTest::newRow("zrle longer than it could be") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 16) + u32(64 + 4 + 4096 + 1)
            << "limit" << "a tile stream of 4165 bytes for a rectangle of 1 by 1, which is more than it could hold";
        QTest::newRow("zrle tile kind 17") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 16) + u32(quint32(zlibOf("\x11").size())) + zlibOf("\x11")
            << "protocol" << "a ZRLE tile of a kind there is none of (17)";
        QTest::newRow("zrle cut short") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 2, 1, 16) + u32(quint32(zlibOf(QByteArray("\x00\x01\x02", 3)).size())) + zlibOf(QByteArray("\x00\x01\x02", 3))
            << "protocol" << "a rectangle was cut short";
        QTest::newRow("zrle run past its tile") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 2, 1, 16)
                + u32(quint32(zlibOf(QByteArray("\x80\x01\x02\x03\x02", 5)).size())) + zlibOf(QByteArray("\x80\x01\x02\x03\x02", 5))
            << "protocol" << "a run past the end of its tile";
        QTest::newRow("zrle longer than its tiles") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 16)
                + u32(quint32(zlibOf(QByteArray("\x01\x01\x02\x03\x00", 5)).size())) + zlibOf(QByteArray("\x01\x01\x02\x03\x00", 5))
            << "protocol" << "a tile stream longer than its tiles";
        // Packed palettes: 2 bits an index for three colours, index 3 the ninth pixel's (past a
        // row's whole bytes); 4 bits for seven, index 7 the first.
        const QByteArray pastThree = QByteArray("\x03\x01\x02\x03\x04\x05\x06\x07\x08\x09\x1b\x1b\xc0", 13);
        QTest::newRow("zrle index past a packed palette of three") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 9, 1, 16)
                + u32(quint32(zlibOf(pastThree).size())) + zlibOf(pastThree)
            << "protocol" << "an index past the palette";
        const QByteArray pastSeven = QByteArray(1, 7) + QByteArray(21, 9) + QByteArray("\x70\x12\x34\x56", 4);
        QTest::newRow("zrle index past a packed palette of seven") << QByteArray(1, 0) + update(1) + rectangle(0, 0, 8, 1, 16)
                + u32(quint32(zlibOf(pastSeven).size())) + zlibOf(pastSeven)
            << "protocol" << "an index past the palette";
        QTest::newRow("clipboard too large") << QByteArray(1, 3) + QByteArray(3, '\0') + u32(1048577)
            << "limit" << "the server sends a clipboard of 1048577 bytes, which is more than this program takes";
        QByteArray sizes;
        for (int i = 0; i < 11; ++i)
            sizes += QByteArray(1, 0) + update(1) + rectangle(0, 0, 50 + i, 50, -223);
        QTest::newRow("eleven size changes in a second") << sizes
            << "limit" << "the server changes the screen's size far more often than a server has reason to";
        QTest::newRow("2001 messages in a second") << QByteArray(2001, 2)
            << "limit" << "the server sends far more than a server has reason to";
    }
    void badServerMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, code);
        QFETCH(QString, text);
        Client client(allEncodings());
        QVERIFY(!feed(client, opened()));
        const auto failure = feed(client, message);
        QVERIFY(failure);
        QCOMPARE(QString::fromStdString(failure->code), code);
        QCOMPARE(QString::fromStdString(failure->message), text);
    }

    // A second that brings more than its budget (here 8,000,000 pixels, the least a screen
    // has) asks for the next update later, by as long as the budget takes to earn what came;
    // only four times the budget in one second, which no server asked one update at a time
    // sends, ends the session.
    void busySecondsArePaced_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("later");
        QTest::addColumn<int>("laterAt");
        QTest::addColumn<qint64>("wait");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the budget") << 100 << 100 << 300 << qint64(0) << false;
        QTest::newRow("half again") << 300 << 0 << 0 << qint64(1500) << false;
        QTest::newRow("half again, the later part late in the second") << 100 << 200 << 600 << qint64(900) << false;
        QTest::newRow("twice, then a new second") << 400 << 100 << 1000 << qint64(0) << false;
        QTest::newRow("four times") << 800 << 0 << 0 << qint64(4000) << false;
        QTest::newRow("past four times") << 700 << 101 << 900 << qint64(0) << true;
    }
    void busySecondsArePaced()
    {
        QFETCH(int, first);
        QFETCH(int, later);
        QFETCH(int, laterAt);
        QFETCH(qint64, wait);
        QFETCH(bool, ends);
        Options options = allEncodings();
        options.stepLimit = -1; // the CPU budget stays out of it
        Client client(options);
        QVERIFY(!feed(client, opened()));
        // 40,000 pixels an update: four copies of the whole screen, the most one update may hold.
        QByteArray one = QByteArray(1, 0) + update(4);
        for (int i = 0; i < 4; ++i)
            one += rectangle(0, 0, 100, 100, 1) + u16(0) + u16(0);
        QVERIFY(!feed(client, one.repeated(first), 0));
        const auto failure = feed(client, one.repeated(later), laterAt);
        if (ends) {
            QVERIFY(failure);
            QCOMPARE(failure->code, std::string("limit"));
            QCOMPARE(failure->message, std::string("the server sends more pixels in a second than its screen could change"));
            return;
        }
        QVERIFY2(!failure, failure ? failure->message.c_str() : "");
        QCOMPARE(client.updates(), std::uint64_t(first + later));
        QCOMPARE(client.budgetWait(), wait);
    }

    // Told of its requests, the client takes an update with pixels only for one of them (and
    // the few a server may run ahead); updates of a size change alone answer none.
    void updatesAnswerRequests()
    {
        Options options = allEncodings();
        options.unaskedUpdates = 1;
        Client client(options);
        QVERIFY(!feed(client, opened()));
        const QByteArray copy = QByteArray(1, 0) + update(1) + rectangle(0, 0, 10, 10, 1) + u16(0) + u16(0);
        const QByteArray size = QByteArray(1, 0) + update(1) + rectangle(0, 0, 100, 100, -223);
        client.asked();
        QVERIFY(!feed(client, copy + size + size));
        QVERIFY(!feed(client, copy)); // the one ahead
        client.asked();
        QVERIFY(!feed(client, size + copy));
        const auto failure = feed(client, copy);
        QVERIFY(failure);
        QCOMPARE(failure->code, std::string("protocol"));
        QCOMPARE(failure->message, std::string("more updates than were asked for"));
    }

    // The work budget reads its clocks (the thread's CPU clock is a system call) a few times a
    // picture however many tiles or slices the picture comes in, and a CPU clock that runs
    // away between readings still stops the picture part way.
    void theBudgetReadsItsClocksAFewTimesAPicture_data()
    {
        QTest::addColumn<QByteArray>("picture"); // one update of the whole 1920 x 1080 screen
        QTest::addColumn<qint64>("cpuStep");     // how far the CPU clock moves between readings
        QTest::addColumn<bool>("ends");
        QByteArray tiles = QByteArray(1, 0) + update(1) + rectangle(0, 0, 1920, 1080, 5);
        for (int i = 0; i < 120 * 68; ++i)
            tiles += QByteArray(1, 2) + pixel32(i & 255, 7, 9); // a solid tile on a new background
        QByteArray raws = QByteArray(1, 0) + update(120 * 68);
        for (int y = 0; y < 1080; y += 16)
            for (int x = 0; x < 1920; x += 16)
                raws += rectangle(x, y, 16, std::min(16, 1080 - y), 0)
                    + QByteArray(16 * std::min(16, 1080 - y) * 4, char(x ^ y));
        QTest::newRow("8,160 Hextile tiles") << tiles << qint64(1) << false;
        QTest::newRow("8,160 Raw rectangles") << raws << qint64(1) << false;
        QTest::newRow("Hextile tiles, the CPU clock running away") << tiles << qint64(2000) << true;
    }
    void theBudgetReadsItsClocksAFewTimesAPicture()
    {
        QFETCH(QByteArray, picture);
        QFETCH(qint64, cpuStep);
        QFETCH(bool, ends);
        int readings = 0;
        qint64 cpu = 0;
        Options options = allEncodings();
        options.now = [&] {
            ++readings;
            return std::int64_t(0);
        };
        options.cpu = [&] {
            ++readings;
            return std::int64_t(cpu += cpuStep);
        };
        Client client(options);
        QVERIFY(!feed(client, opened(1920, 1080)));
        QCOMPARE(client.budgetWait(), qint64(0));
        readings = 0;
        const auto failure = feed(client, picture);
        if (ends) {
            QVERIFY(failure);
            QCOMPARE(failure->code, std::string("limit"));
            QCOMPARE(failure->message, std::string("the server's pictures take far too long to draw"));
            QCOMPARE(client.updates(), std::uint64_t(0));
            return;
        }
        QVERIFY2(!failure, failure ? failure->message.c_str() : "");
        QCOMPARE(client.updatesWithPixels(), std::uint64_t(1));
        client.budgetWait();
        // Each reading is of both clocks: at the feed, about once per 250,000 pixels, at the wait.
        QVERIFY2(readings >= 2 * (2 + 6) && readings <= 2 * (2 + 9), qPrintable(QString::number(readings)));
    }

    void skippedMessagesAndEmptyUpdates()
    {
        Client client(allEncodings());
        QVERIFY(!feed(client, opened()));
        const QByteArray clipboard = QByteArray(1, 3) + QByteArray(3, '\0') + u32(1048576) + QByteArray(1048576, 'x');
        const QByteArray colours = QByteArray(1, 1) + QByteArray(1, 0) + u16(0) + u16(2) + QByteArray(12, 'c');
        QVERIFY(!feed(client, QByteArray(1, 2) + clipboard + colours + QByteArray(1, 0) + update(0), 10));
        QCOMPARE(client.updates(), std::uint64_t(1));
        QCOMPARE(client.updatesWithPixels(), std::uint64_t(0));
        // A new window a second later takes 2000 more messages.
        QVERIFY(!feed(client, QByteArray(1990, 2), 500));
        QVERIFY(!feed(client, QByteArray(1990, 2), 1600));
    }

    void wholeOrByteByByteGiveOnePicture()
    {
        const QByteArray bytes = opened() + everyEncoding();
        Client whole(allEncodings());
        const auto failure = feed(whole, bytes);
        QVERIFY2(!failure, failure ? failure->message.c_str() : "");
        QCOMPARE(whole.updates(), std::uint64_t(1));
        QCOMPARE(whole.updatesWithPixels(), std::uint64_t(1));
        Client slow(allEncodings());
        std::optional<std::int64_t> partial;
        for (int i = 0; i < bytes.size(); ++i) {
            QVERIFY(!feed(slow, bytes.mid(i, 1), i));
            if (i == opened().size() + 5)
                partial = slow.partialSince();
        }
        QCOMPARE(partial, std::optional<std::int64_t>(opened().size()));
        QVERIFY(!slow.partialSince());
        QVERIFY(slow.pixels() == whole.pixels());
        const auto& p = whole.pixels();
        const auto at = [&](int x, int y) { return QByteArray(reinterpret_cast<const char*>(p.data()) + (y * 100 + x) * 3, 3); };
        QCOMPARE(at(1, 0), QByteArray("\x01\xfe\x03", 3));                 // raw
        QCOMPARE(at(31, 40), QByteArray("\x01\xfe\x03", 3));                // copied from (1, 0)
        QCOMPARE(at(62, 0), QByteArray("\x02\x07\x09", 3));                 // hextile raw tile
        QCOMPARE(at(77, 1), QByteArray("\xc8\x00\x00", 3));                 // subrectangle in the foreground
        QCOMPARE(at(64, 19), QByteArray("\x04\x05\x06", 3));
        QCOMPARE(at(79, 0), QByteArray("\x0a\x14\x1e", 3));                 // background
        QCOMPARE(at(60, 16), QByteArray("\x01\x02\x03", 3));                // coloured subrectangle, kept background
        QCOMPARE(at(63, 17), QByteArray("\x0a\x14\x1e", 3));
        QCOMPARE(at(29, 69), QByteArray("\x0a\x0b\x0c", 3));                // tight fill
        QCOMPARE(at(40, 50), QByteArray("\xfa\xfb\xfc", 3));                // palette bit 1
        QCOMPARE(at(41, 50), QByteArray("\x01\x02\x03", 3));                // palette bit 0
        QCOMPARE(at(51, 50), QByteArray("\x0f\x14\x19", 3));                // tight copy through zlib
        QCOMPARE(at(63, 99), QByteArray("\x11\x22\x33", 3));                // zrle solid tile
        QCOMPARE(at(64, 70), QByteArray("\x05\x06\x07", 3));                // zrle palette RLE, one pixel
        QCOMPARE(at(65, 70), QByteArray("\x08\x09\x0a", 3));                // then a run
        QCOMPARE(at(69, 99), QByteArray("\x08\x09\x0a", 3));
    }

    void readerHandsOverPicturesAndCards()
    {
        // A reader over a 1920 x 1080 server: card pictures come shrunk to the asked size class,
        // and a change of half the screen or more is handed over whole.
        QObject receiver;
        std::shared_ptr<zorv::core::RfbReader> reader;
        zorv::bmc::aspeed::Picture picture;
        zorv::core::RfbReader::Taken last;
        std::vector<zorv::bmc::aspeed::Rect> changed;
        std::vector<std::pair<std::int64_t, QByteArray>> cards;
        int takes = 0;
        reader = zorv::core::RfbReader::make(&receiver, [&] {
            ++takes;
            last = reader->take(picture);
            changed.insert(changed.end(), last.changed.begin(), last.changed.end());
            for (auto& card : last.pictures)
                cards.push_back(card);
        }, allEncodings(), zorv::base::WipedText());
        reader->askPicture(480, 1);
        QTRY_COMPARE(cards.size(), std::size_t(1));
        QVERIFY(cards[0].second.isEmpty()); // no size known yet
        reader->feed(opened(1920, 1080));
        reader->feed(QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 1) + u16(5) + u16(5));
        QTRY_VERIFY(last.ready && last.updates == 1);
        QCOMPARE(last.desktopName, QStringLiteral("desk"));
        QCOMPARE(last.minorVersion, 8);
        QCOMPARE(picture.width, 1920); // the first picture is handed over whole
        changed.clear();
        // A change of 1000 x 1080 (more than half) comes as the whole picture.
        reader->feed(QByteArray(1, 0) + update(1) + rectangle(0, 0, 1000, 1080, 1) + u16(900) + u16(0));
        QTRY_COMPARE(last.updates, std::uint64_t(2));
        QCOMPARE(changed, (std::vector<zorv::bmc::aspeed::Rect>{{0, 0, 1920, 1080}}));
        changed.clear();
        reader->feed(QByteArray(1, 0) + update(1) + rectangle(10, 10, 20, 20, 1) + u16(0) + u16(0));
        QTRY_COMPARE(last.updates, std::uint64_t(3));
        QCOMPARE(changed, (std::vector<zorv::bmc::aspeed::Rect>{{10, 10, 20, 20}}));
        for (auto [asked, width, height] : {std::tuple{500, 640, 360}, std::tuple{2000, 1920, 1080}}) {
            cards.clear();
            reader->askPicture(asked, asked);
            QTRY_COMPARE(cards.size(), std::size_t(1));
            zorv::bmc::aspeed::Picture card;
            QVERIFY(!zorv::core::paintPackedPicture(cards[0].second, card, true));
            QCOMPARE(card.width, width);
            QCOMPARE(card.height, height);
        }
        reader->stop();
        const int before = takes;
        reader->feed(QByteArray(1, 2));
        QTest::qWait(50);
        QCOMPARE(takes, before);
    }

    // A small rectangle that leaves every pixel as it was (the answer to the one-pixel probe of
    // a still screen) changes nothing, so a card's kept picture stands; one that changes a pixel,
    // or a larger one, is a change.
    void aRectangleThatChangesNoPixelChangesNothing()
    {
        QObject receiver;
        std::shared_ptr<zorv::core::RfbReader> reader;
        zorv::bmc::aspeed::Picture picture;
        zorv::core::RfbReader::Taken last;
        std::vector<zorv::bmc::aspeed::Rect> changed;
        reader = zorv::core::RfbReader::make(&receiver, [&] {
            last = reader->take(picture);
            changed.insert(changed.end(), last.changed.begin(), last.changed.end());
        }, allEncodings(), zorv::base::WipedText());
        reader->feed(opened(100, 100));
        reader->feed(QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 0) + pixel32(10, 20, 30));
        QTRY_VERIFY(last.ready && last.updates == 1);
        changed.clear();
        const auto updated = [&](const QByteArray& rectangles, int count) {
            const std::uint64_t before = last.updates;
            reader->feed(QByteArray(1, 0) + update(count) + rectangles);
            return QTest::qWaitFor([&] { return last.updates == before + 1; }, 5000);
        };
        // The pixel as it is, in Raw and copied from itself, and 8 x 8 untouched pixels.
        QByteArray still;
        for (int i = 0; i < 64; ++i)
            still += pixel32(0, 0, 0);
        QVERIFY(updated(rectangle(0, 0, 1, 1, 0) + pixel32(10, 20, 30) + rectangle(0, 0, 1, 1, 1) + u16(0) + u16(0)
                            + rectangle(8, 8, 8, 8, 0) + still, 3));
        QCOMPARE(changed, std::vector<zorv::bmc::aspeed::Rect>());
        // One pixel of another colour.
        QVERIFY(updated(rectangle(3, 3, 1, 1, 0) + pixel32(1, 2, 3), 1));
        QCOMPARE(changed, (std::vector<zorv::bmc::aspeed::Rect>{{3, 3, 1, 1}}));
        changed.clear();
        // More than 64 pixels is a change, whatever it holds.
        QByteArray larger;
        for (int i = 0; i < 65; ++i)
            larger += pixel32(0, 0, 0);
        QVERIFY(updated(rectangle(20, 20, 65, 1, 0) + larger, 1));
        QCOMPARE(changed, (std::vector<zorv::bmc::aspeed::Rect>{{20, 20, 65, 1}}));
        reader->stop();
    }

    // An update that comes in three reads, told to be handed over whole: its receiver hears of
    // it once it is whole, unless it has been half read for longer than the reader waits, a
    // backlog means its receiver holds the line, or the receiver asks for what came.
    void readerHandsAnUpdateOverWhole_data()
    {
        QTest::addColumn<qint64>("slowBy");  // ms the clock moves on before the second read
        QTest::addColumn<qint64>("backlog"); // bytes queued above which the line is held
        QTest::addColumn<bool>("asked");     // the receiver asks for what came after the first read
        QTest::addColumn<QList<int>>("takes"); // the takes after each read
        QTest::addColumn<QList<int>>("whole"); // the rectangles shown whole after each read
        QTest::newRow("at one go") << qint64(0) << qint64(1 << 20) << false << QList<int>{0, 0, 1} << QList<int>{0, 0, 3};
        QTest::newRow("a slow update shows what came") << qint64(zorv::core::RfbReader::progressAfter) << qint64(1 << 20) << false
                                                       << QList<int>{0, 1, 2} << QList<int>{0, 2, 3};
        QTest::newRow("not yet slow") << qint64(zorv::core::RfbReader::progressAfter - 1) << qint64(1 << 20) << false
                                      << QList<int>{0, 0, 1} << QList<int>{0, 0, 3};
        QTest::newRow("a backlog holding the line") << qint64(0) << qint64(100) << false << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
        QTest::newRow("asked for by the receiver") << qint64(0) << qint64(1 << 20) << true << QList<int>{1, 1, 2} << QList<int>{1, 1, 3};
    }
    void readerHandsAnUpdateOverWhole()
    {
        QFETCH(qint64, slowBy);
        QFETCH(qint64, backlog);
        QFETCH(bool, asked);
        QFETCH(QList<int>, takes);
        QFETCH(QList<int>, whole);
        std::atomic<std::int64_t> clock{1000};
        Options options = allEncodings();
        options.now = [&] { return clock.load(); };
        QObject receiver;
        std::shared_ptr<zorv::core::RfbReader> reader;
        zorv::bmc::aspeed::Picture picture;
        zorv::core::RfbReader::Taken last;
        int took = 0;
        reader = zorv::core::RfbReader::make(&receiver, [&] {
            ++took;
            last = reader->take(picture);
        }, options, zorv::base::WipedText());
        reader->handOverWholeUpdates(backlog);
        const auto settled = [&] {
            // The reader posts before it counts its bytes done: once none wait, a post is queued.
            QTRY_COMPARE(reader->queuedBytes(), qint64(0));
            QCoreApplication::processEvents();
        };
        reader->feed(opened(1000, 100));
        reader->feed(QByteArray(1, 0) + update(1) + rectangle(0, 0, 1, 1, 1) + u16(0) + u16(0));
        QTRY_VERIFY(last.ready && last.updates == 1);
        took = 0;
        // Three raw rectangles of 100 x 10 (less than half the screen each), cut inside the second and the third.
        QByteArray message = QByteArray(1, 0) + update(3);
        for (int i = 0; i < 3; ++i)
            message += rectangle(i * 100, 0, 100, 10, 0) + QByteArray(100 * 10 * 4, char(i + 1));
        const qsizetype rect = 12 + 100 * 10 * 4;
        const QList<QByteArray> reads{message.left(4 + rect + rect / 2), message.mid(4 + rect + rect / 2, rect),
                                      message.mid(4 + 2 * rect + rect / 2)};
        const auto shownWhole = [&] {
            int count = 0;
            for (int i = 0; i < 3; ++i)
                count += picture.pixels[(9 * 1000 + i * 100 + 99) * 3] == i + 1;
            return count;
        };
        for (qsizetype i = 0; i < reads.size(); ++i) {
            if (i == 1)
                clock += slowBy;
            reader->feed(reads[i]);
            settled();
            if (i == 0 && asked) {
                reader->handOverNow();
                settled();
            }
            QCOMPARE(took, takes[i]);
            QCOMPARE(shownWhole(), whole[i]);
        }
        QCOMPARE(last.updates, std::uint64_t(2));
        reader->stop();
    }

    void desktopNamesAreCleaned_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        const QByteArray letters79(79, 'a');
        QTest::newRow("cut to 80") << QByteArray(100, 'a') << QString(80, QLatin1Char('a'));
        QTest::newRow("a pair at the 80th unit") << letters79 + "\xF0\x9F\x98\x80" << QString(79, QLatin1Char('a'));
        QTest::newRow("controls and runs of spaces") << QByteArray("  my\tdesk\x01\x02 :1  ") << QStringLiteral("my desk :1");
        QTest::newRow("a cut before a word") << letters79 + " b" << QString(79, QLatin1Char('a'));
        QTest::newRow("a cut before a pair after a space")
            << QByteArray(78, 'a') + " \xF0\x9F\x98\x80" << QString(78, QLatin1Char('a'));
        QTest::newRow("spaces made of controls before the cut")
            << QByteArray(79, 'a') + "\x01\x02\x03b" << QString(79, QLatin1Char('a'));
    }
    void desktopNamesAreCleaned()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        QCOMPARE(zorv::core::cleanDesktopName(sent.toStdString()), shown);
    }

    void clientMessages()
    {
        QCOMPARE(zorv::rfb::updateRequest(true, -5, 0, 70000, 10), QByteArray("\x03\x01\x00\x00\x00\x00\xff\xff\x00\x0a", 10));
        QCOMPARE(zorv::rfb::keyEvent(0xffe3, true), QByteArray("\x04\x01\x00\x00\x00\x00\xff\xe3", 8));
        QCOMPARE(zorv::rfb::pointerEvent(70000, 3, 5), QByteArray("\x05\x05\xff\xff\x00\x03", 6));
    }

    // However the bytes are cut into feeds, a session gives the picture of the plain painting.
    void feedsCutAnywhereGiveOnePicture_data()
    {
        QTest::addColumn<int>("feedSize");
        for (int size : {1, 3, 700, 4095, 4097, 9000, 70000, 1 << 20})
            QTest::addRow("%d bytes a feed", size) << size;
    }
    void feedsCutAnywhereGiveOnePicture()
    {
        QFETCH(int, feedSize);
        Painting painting(150, 70);
        painting.rawScreen();
        painting.hextile(0, 0, 150, 70);
        painting.zrle(3, 2, 140, 66, 0);
        painting.tightPalette(5, 5, 100, 60, 200);
        painting.raw(20, 30, 33, 17);
        painting.tightFill(1, 1, 7, 3);
        const QByteArray bytes = opened(150, 70) + QByteArray(1, 0) + update(6) + painting.bytes;
        Client client(allEncodings());
        for (qsizetype at = 0; at < bytes.size(); at += feedSize) {
            const auto failure = feed(client, bytes.mid(at, feedSize));
            QVERIFY2(!failure, failure ? failure->message.c_str() : "");
        }
        QCOMPARE(client.updatesWithPixels(), std::uint64_t(1));
        QVERIFY(!client.partialSince());
        QVERIFY(client.pixels() == painting.expected);
    }

    // Rectangles at odd widths, on tile edges and at the screen's edges are drawn as a plain
    // painting pixel by pixel draws them, and not a byte around them changes.
    void rectanglesAreTheirPlainPixels_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("firstKind"); // ZRLE's first tile kind, or a Tight palette's colours
        for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17, 33})
            QTest::addRow("raw %d wide", w) << "raw" << 150 - w << 3 << w << 2 << 0;
        for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {16, 16}, {17, 17}, {33, 20}, {150, 70}})
            QTest::addRow("hextile %d x %d", w, h) << "hextile" << 150 - w << 70 - h << w << h << 0;
        for (const auto& [x, y, w, h] : {std::tuple{0, 0, 150, 70}, {3, 5, 16, 16}, {134, 54, 16, 16}, {141, 60, 9, 10}, {2, 1, 37, 21}})
            QTest::addRow("hextile small subrectangles, %d x %d at %d, %d", w, h, x, y) << "hextile small" << x << y << w << h << 0;
        for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {6, 1}, {17, 5}, {150, 70}})
            QTest::addRow("tight fill %d x %d", w, h) << "tight" << 150 - w << 70 - h << w << h << 0;
        for (const auto& [w, h, colours] : {std::tuple{1, 1, 2}, {9, 3, 2}, {17, 5, 2}, {3, 3, 3}, {13, 7, 5}, {150, 70, 200},
                                            {8, 2, 2}, {16, 3, 1}, {150, 70, 2}, {31, 9, 256}})
            QTest::addRow("tight palette of %d, %d x %d", colours, w, h) << "tight palette" << 150 - w << 70 - h << w << h << colours;
        for (int kind = 0; kind < 7; ++kind)
            QTest::addRow("zrle tiles from kind %d", kind) << "zrle" << 0 << 0 << 150 << 70 << kind;
        QTest::addRow("zrle 65 x 65") << "zrle" << 1 << 2 << 65 << 65 << 2;
        QTest::addRow("zrle 1 x 1") << "zrle" << 149 << 69 << 1 << 1 << 4;
        for (int kind = 2; kind <= 4; ++kind) {
            QTest::addRow("zrle 7 x 3 of kind %d", kind) << "zrle" << 143 << 67 << 7 << 3 << kind;
            QTest::addRow("zrle 13 x 2 of kind %d", kind) << "zrle" << 5 << 0 << 13 << 2 << kind;
        }
    }
    void rectanglesAreTheirPlainPixels()
    {
        QFETCH(QString, encoding);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, firstKind);
        Painting painting(150, 70);
        painting.rawScreen();
        if (encoding == u"raw")
            painting.raw(x, y, width, height);
        else if (encoding == u"hextile" || encoding == u"hextile small")
            painting.hextile(x, y, width, height, encoding == u"hextile small");
        else if (encoding == u"tight")
            painting.tightFill(x, y, width, height);
        else if (encoding == u"tight palette")
            painting.tightPalette(x, y, width, height, firstKind);
        else
            painting.zrle(x, y, width, height, firstKind);
        Client client(allEncodings());
        QVERIFY(!feed(client, opened(150, 70)));
        const auto failure = feed(client, QByteArray(1, 0) + update(2) + painting.bytes);
        QVERIFY2(!failure, failure ? failure->message.c_str() : "");
        QCOMPARE(client.updatesWithPixels(), std::uint64_t(1));
        const auto& got = client.pixels();
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != painting.expected[i])
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 channel %3: %4, not %5")
                                     .arg(i / 3 % 150).arg(i / 3 / 150).arg(i % 3).arg(got[i]).arg(painting.expected[i])));
    }

    // A Tight JPEG rectangle lands in the screen's rows exactly as libjpeg-turbo decodes it,
    // at its place, with every pixel around it untouched.
    void rectanglesAreLibjpegTurbosOwnPixels_data()
    {
        QTest::addColumn<int>("subsampling");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("4:2:0, odd sizes at an odd place") << int(TJSAMP_420) << 37 << 161 << 93;
        QTest::newRow("4:4:4") << int(TJSAMP_444) << 0 << 200 << 120;
        QTest::newRow("4:2:2, one row") << int(TJSAMP_422) << 250 << 50 << 1;
        QTest::newRow("grey") << int(TJSAMP_GRAY) << 5 << 64 << 64;
    }
    void rectanglesAreLibjpegTurbosOwnPixels()
    {
        QFETCH(int, subsampling);
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(int, height);
        const int screenWidth = 320, screenHeight = 240, y = 11;
        const QByteArray jpeg = jpegOf(photo(width, height), width, height, subsampling);
        QVERIFY(!jpeg.isEmpty());
        Client client(withJpeg());
        QVERIFY(!feed(client, opened(screenWidth, screenHeight)));
        const auto failure = feed(client, tightJpeg(x, y, width, height, jpeg));
        QVERIFY2(!failure, failure ? failure->message.c_str() : "");
        QCOMPARE(client.updatesWithPixels(), std::uint64_t(1));
        const std::vector<std::uint8_t> own = turboDecoded(jpeg, width, height);
        const auto& screen = client.pixels();
        for (int row = 0; row < screenHeight; ++row) {
            for (int column = 0; column < screenWidth; ++column) {
                const std::uint8_t* got = screen.data() + (std::size_t(row) * screenWidth + column) * 3;
                const bool inside = row >= y && row < y + height && column >= x && column < x + width;
                const std::uint8_t* wanted = inside ? own.data() + (std::size_t(row - y) * width + column - x) * 3 : nullptr;
                for (int c = 0; c < 3; ++c) {
                    const int expected = inside ? wanted[c] : 0;
                    if (got[c] != expected)
                        QFAIL(qPrintable(QStringLiteral("pixel %1, %2 channel %3: %4, not %5").arg(column).arg(row).arg(c).arg(got[c]).arg(expected)));
                }
            }
        }
    }

    // What is not a baseline JPEG of its rectangle's size ends the session with the reason.
    void jpegsThatAreNotTheirRectangles_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QString>("message");
        QTest::newRow("another size") << jpegOf(photo(8, 8), 8, 8, TJSAMP_420)
            << "a JPEG that cannot be read (a JPEG that is not a baseline frame of its rectangle's size)";
        QTest::newRow("progressive") << jpegOf(photo(16, 8), 16, 8, TJSAMP_420, TJFLAG_PROGRESSIVE)
            << "a JPEG that cannot be read (a JPEG that is not a baseline frame of its rectangle's size)";
        // Four-channel ink: no screen sends it.
        std::vector<std::uint8_t> ink(16 * 8 * 4, 100);
        QTest::newRow("cmyk") << jpegOf(ink, 16, 8, TJSAMP_444, 0, TJPF_CMYK)
            << "a JPEG that cannot be read (a JPEG of a kind this program does not draw)";
    }
    void jpegsThatAreNotTheirRectangles()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, message);
        QVERIFY(!jpeg.isEmpty());
        Client client(withJpeg());
        QVERIFY(!feed(client, opened(64, 64)));
        const auto failure = feed(client, tightJpeg(0, 0, 16, 8, jpeg));
        QVERIFY(failure);
        QCOMPARE(failure->code, std::string("protocol"));
        QCOMPARE(QString::fromStdString(failure->message), message);
    }
};

QTEST_GUILESS_MAIN(RfbClientTest)
#include "tst_rfb_client.moc"
