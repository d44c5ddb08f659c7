// A controller console's byte stream as the screen reads it: the first byte says in pieces of
// what size the rest arrives (0: all at once), so that messages cut anywhere are met; every
// picture piece goes on to the frame assembly.
#include "core/bmc/console_messages.h"
#include "core/bmc/frame_assembly.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    using namespace zorv::core;
    const size_t piece = data[0] == 0 ? size : data[0];
    std::vector<std::uint8_t> pending;
    FrameAssembly assembly;
    for (size_t from = 1; from < size; from += piece) {
        auto messages = readConsoleMessages(pending, reinterpret_cast<const char*>(data + from),
            std::min(piece, size - from));
        if (!messages.ok())
            return 0;
        for (const ConsoleMessage& message : messages.value()) {
            if (message.type != 25)
                continue;
            auto frame = assembly.add(message.body.data(), message.body.size());
            if (!frame.ok())
                assembly.reset();
            else if (frame.value() && frame.value()->data.size() > 8388608)
                __builtin_trap();
        }
        if (pending.size() > 8 + 8388608 + 8388672)
            __builtin_trap();
    }
    return 0;
}
