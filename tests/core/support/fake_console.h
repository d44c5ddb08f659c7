#pragma once

#include "base/error.h"
#include "base/result.h"
#include "core/input/keys_down.h"
#include "core/rfb/server_console.h"

#include <QTimer>

#include <vector>

namespace zorv::test {

// A console that keeps what it was sent and answers whenOpen on a later turn.
class FakeConsole : public core::ServerConsole {
public:
    std::optional<base::Error> state() override
    {
        ++states;
        return std::nullopt;
    }
    void looking() override { ++lookings; }
    const bmc::aspeed::Picture& pictures() const override
    {
        ++pictureLooks;
        return picture;
    }
    std::span<const QByteArray> packedChanges() const override { return packed; }
    void watch(int, std::function<void(base::Result<QByteArray>)>) override {}
    void leave() override {}
    void whenOpen(std::function<void(base::Result<std::int64_t>)> answer) override
    {
        ++opens;
        QTimer::singleShot(0, this, [this, answer] {
            if (refusal)
                answer(*refusal);
            else
                answer(std::int64_t(42));
        });
    }
    base::Result<void> sendKeys(const core::KeysDown& keys, std::int64_t epoch) override
    {
        sentKeys.push_back(keys);
        return epoch == 42 && !broken ? base::Result<void>() : base::Result<void>(base::Error("dropped", "gone"));
    }
    base::Result<void> sendPointer(std::uint8_t buttons, int x, int y, int wheel, std::int64_t epoch) override
    {
        pointers.push_back({buttons, x, y, wheel});
        return epoch == 42 && !broken ? base::Result<void>() : base::Result<void>(base::Error("dropped", "gone"));
    }
    std::optional<base::Error> trouble(std::int64_t) const override
    {
        return broken ? std::optional<base::Error>(base::Error("dropped", "The line broke")) : std::nullopt;
    }
    void press(const QString&, std::function<bool()>, std::function<void(base::Result<void>)>) override {}
    void type(const QString&, std::function<bool()>, std::function<void(base::Result<void>)>, bool) override {}
    void stopTyping() override {}

    struct Pointer {
        int buttons, x, y, wheel;
    };
    bmc::aspeed::Picture picture;
    std::vector<QByteArray> packed; // what packedChanges offers
    mutable int pictureLooks = 0;
    std::optional<base::Error> refusal;
    bool broken = false;
    int states = 0, lookings = 0, opens = 0;
    std::vector<core::KeysDown> sentKeys;
    std::vector<Pointer> pointers;
};

} // namespace zorv::test
