#include "engine/scaler_plane.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace zorv::engine {
namespace {

constexpr int rowAlign = 64;
std::atomic<bool> guarded{false};

} // namespace

int ScalerPlane::strideFor(int width)
{
    return (width + rowAlign - 1) / rowAlign * rowAlign;
}

void ScalerPlane::placeAgainstGuardPages(bool on)
{
    guarded.store(on);
}

ScalerPlane::~ScalerPlane()
{
    release();
}

ScalerPlane::ScalerPlane(ScalerPlane&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)),
      room(std::exchange(other.room, 0)),
      mapped(std::exchange(other.mapped, 0)),
      mapping(std::exchange(other.mapping, nullptr)),
      rowBytes(std::exchange(other.rowBytes, 0))
{
}

ScalerPlane& ScalerPlane::operator=(ScalerPlane&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        room = std::exchange(other.room, 0);
        mapped = std::exchange(other.mapped, 0);
        mapping = std::exchange(other.mapping, nullptr);
        rowBytes = std::exchange(other.rowBytes, 0);
    }
    return *this;
}

void ScalerPlane::release()
{
    if (mapped != 0)
        munmap(mapping, mapped);
    else
        std::free(bytes);
    bytes = nullptr;
    mapping = nullptr;
    room = mapped = 0;
    rowBytes = 0;
}

bool ScalerPlane::fit(int width, int rows)
{
    if (width < 1 || rows < 1) {
        rowBytes = strideFor(std::max(width, 1));
        return true;
    }
    const int stride = strideFor(width);
    const std::size_t needed =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows) + AV_INPUT_BUFFER_PADDING_SIZE;
    const bool guardNow = guarded.load();
    if (needed <= room && (mapped != 0) == guardNow) {
        rowBytes = stride;
        return true;
    }
    release();
    if (guardNow) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t pages = (needed + page - 1) / page;
        void* at = mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return false;
        auto* base = static_cast<std::uint8_t*>(at);
        mprotect(base + pages * page, page, PROT_NONE);
        mapping = at;
        mapped = (pages + 1) * page;
        // The block's last byte lies just before the guard page.
        bytes = base + pages * page - needed;
    } else {
        bytes = static_cast<std::uint8_t*>(std::aligned_alloc(rowAlign, (needed + rowAlign - 1) / rowAlign * rowAlign));
        if (bytes == nullptr)
            return false;
    }
    room = needed;
    rowBytes = stride;
    return true;
}

} // namespace zorv::engine
