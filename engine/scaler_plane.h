#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::engine {

// One plane of a picture the engine makes itself and hands to FFmpeg's scaler, laid out as
// FFmpeg lays out its own frames: rows a whole number of 64 bytes apart and the block followed
// by FFmpeg's input padding. The scaler reads its rows 8 to 32 bytes at a time, past the last
// pixel of a row whose width is no multiple of that, and so past the end of a block that held
// only width × height bytes. Moved, never copied; used by one thread at a time.
class ScalerPlane {
public:
    ScalerPlane() = default;
    ~ScalerPlane();
    ScalerPlane(ScalerPlane&& other) noexcept;
    ScalerPlane& operator=(ScalerPlane&& other) noexcept;
    ScalerPlane(const ScalerPlane&) = delete;
    ScalerPlane& operator=(const ScalerPlane&) = delete;

    // Room for `rows` rows of `width` bytes; what it held is not kept when it grows. False when
    // memory is short (the plane is then empty).
    bool fit(int width, int rows);
    std::uint8_t* data() { return bytes; }
    const std::uint8_t* data() const { return bytes; }
    int stride() const { return rowBytes; }

    // The distance between rows of a plane `width` bytes wide.
    static int strideFor(int width);
    // The fuzzers' and tests' check: every block from now on ends against a page the process
    // may not read, so that a read past its padding ends the process at once.
    static void placeAgainstGuardPages(bool on);

private:
    void release();

    std::uint8_t* bytes = nullptr;
    std::size_t room = 0;      // usable bytes, padding included
    std::size_t mapped = 0;    // the whole mapping, guard page included; 0 when not mapped
    void* mapping = nullptr;
    int rowBytes = 0;
};

} // namespace zorv::engine
