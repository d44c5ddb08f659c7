#pragma once

#include "engine/scene.h"
#include "engine/stream.h"
#include "ui/actions/actions_view.h"
#include "ui/sessions/merged_wall.h"
#include "ui/wall/wall_view.h"

#include <QList>

#include <map>
#include <memory>

namespace zorv::test {

// A stream that counts the pictures handed to it.
class CountingStream : public engine::Stream {
public:
    void hand(const engine::Packet&) override { ++handed; }
    void setPriority(Size, std::int32_t) override {}
    void setTakingTurns(bool on) override { turns = on; }
    bool takeKeyFrameWanted() override { return false; }
    engine::StreamStats stats() override { return {}; }
    int handed = 0;
    bool turns = false;
};

// A window's scene that only keeps its streams by number.
class StreamsScene : public engine::Scene {
public:
    engine::Stream* makeStream(std::uint32_t number, std::int32_t) override
    {
        auto& made = streams[number];
        made = std::make_unique<CountingStream>();
        return made.get();
    }
    void dropStream(std::uint32_t number) override
    {
        streams.erase(number);
        dropped.append(number);
    }
    void setTiles(const engine::TilePlace*, std::size_t) override {}
    bool renderInto(const engine::Target&) override { return false; }
    void render(std::int32_t, std::int32_t) override {}
    void setNow(std::int64_t) override {}
    base::Result<engine::CopiedPicture> screenshot(std::uint32_t) override
    {
        return base::Error("screenshot", "none");
    }
    engine::PictureRhythm rhythm(std::int64_t) override { return {}; }
    // Pictures handed to every stream so far.
    int handed() const
    {
        int all = 0;
        for (const auto& [number, stream] : streams)
            all += stream->handed;
        return all;
    }
    std::map<std::uint32_t, std::unique_ptr<CountingStream>> streams;
    QList<std::uint32_t> dropped;
};

// One window of a merged wall: its wall view, actions view and scene.
struct TestWindow {
    ui::WallView view{nullptr, 20000};
    ui::ActionsView actions;
    StreamsScene scene;
    ui::MergedWall* joined = nullptr;
    void join(ui::MergedWall& wall)
    {
        joined = &wall;
        wall.add(view, actions, [this] { return static_cast<engine::Scene*>(&scene); });
    }
    // Leaves the wall, as the wall windows see to when a window closes.
    void close()
    {
        if (joined)
            joined->remove(view);
        joined = nullptr;
    }
    ~TestWindow() { close(); }
};

} // namespace zorv::test
