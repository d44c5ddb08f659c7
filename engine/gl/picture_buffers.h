#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVBufferRef;
struct AVFrame;

namespace zorv::engine {
class GpuCore;
}

namespace zorv::engine::gl {

// One stream's buffers of the device that its decoder writes pictures into: each is mapped
// once for good, so a decoded picture is already where the programs read it and the render
// thread copies nothing. A buffer goes back to the decoder only when FFmpeg has let go of
// it and the draws that read it are done (a fence). The decoder takes buffers on its own
// thread; they are made, fenced and deleted on the render thread (device lock held).
class PictureBuffers : public std::enable_shared_from_this<PictureBuffers> {
public:
    // The most buffers a stream holds: the pictures the decoder keeps for reference, the
    // one it writes, the one waiting and the one shown. When all are out, the decoder
    // writes into memory of its own and that picture is copied as before.
    static constexpr std::size_t most = 12;
    // Plane starts inside a buffer are multiples of this (the device's offset rule for
    // reading a buffer as a texture is at most this).
    static constexpr std::size_t planeAlign = 256;

    explicit PictureBuffers(GpuCore& gpu);
    // Buffers left are handed to the device to delete where its context is current.
    ~PictureBuffers();

    // Decode thread: a free buffer of at least `bytes`, as a reference whose release hands
    // it back; null when none is free (one is then made at the next `tend`).
    AVBufferRef* take(std::size_t bytes);

    // Render thread, device bound: checks whether the device reads such buffers as planes
    // (once per device); makes the buffers wished for, frees those whose fence has passed,
    // deletes those of an old size or device. False when the device cannot.
    bool tend();
    // Render thread: the buffer holding a frame's planes and each plane's offset in it;
    // false when the frame lies in memory of its own (or in a buffer of a lost device).
    bool locate(const AVFrame& frame, std::uint32_t& name, std::size_t offsets[3]) const;
    // Whether the frame lies in one of these buffers: drawn from there, it costs no upload.
    bool holds(const AVFrame& frame) const;
    // Render thread: the view leaves the frame; its buffer is free once the draws that read
    // it are done. Their fence is set at the frame's end (`fenceRetired`), or at the next
    // `tend` where no frame ends in between (drawing into targets of its own).
    void retire(const AVFrame& frame);
    // Render thread, device bound, between frames: fences the buffers retired. A fence in
    // the middle of a frame would make a software rasteriser split the frame in two.
    void fenceRetired();
    // Render thread: the device goes. Buffers back are deleted (`bound`: its context is
    // current) or forgotten; those still out are dropped when they come back.
    void deviceLost(bool bound);

    // Counts for tests and benchmarks: buffers made, and pictures written into buffers.
    std::uint64_t made() const;
    std::uint64_t taken() const;

private:
    struct Slot {
        std::uint32_t name = 0;
        std::uint8_t* mapped = nullptr;
        std::size_t size = 0;
        void* fence = nullptr; // GLsync of the last draws that read it
        bool out = false;      // FFmpeg holds it
        bool retired = false;  // left by the view, its fence not set yet
        bool stale = false;    // of a lost device: deleted when back
        std::shared_ptr<PictureBuffers> keep; // while out
    };
    static void giveBack(void* slot, std::uint8_t* data);
    void returned(Slot* slot);
    void drop(std::vector<std::unique_ptr<Slot>>::iterator at, bool bound);
    void fenceRetiredLocked();

    GpuCore& gpu;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t pictureBytes = 0; // the size the decoder asked for last
    std::size_t wishedBytes = 0;  // a buffer of this size was asked for and none was free
    int capable = -1;            // -1 not known yet, 0 no, 1 yes
    std::uint64_t madeCount = 0;
    std::uint64_t takenCount = 0;
};

} // namespace zorv::engine::gl
