#pragma once

#include "core/wall/live.h"
#include "engine/gpu_core.h"
#include "ui/actions/actions_view.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/control/relative_pointer.h"
#include "ui/control/x_key_source.h"
#include "ui/live/live_picture.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/live/window_drawing.h"
#include "ui/support/no_source.h"
#include "ui/wall/wall_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

void qml_register_types_Zorv();

namespace zorv::test {

// The console's QML types, once the application object is there; later calls do nothing.
inline void registerConsoleTypes()
{
    static const bool registered = [] {
        qml_register_types_Zorv();
        ui::registerVideoTile();
        ui::registerControlView();
        ui::registerRelativePointer();
        return true;
    }();
    (void)registered;
}

// The frames a window drew, counted as they are swapped (on the thread that draws them), those
// of them that came more than 71 ms after the one before (more than two pictures' time of a
// stream of 30 a second), and the pictures' time those late frames were held back beyond their
// own picture: on a busy machine the window is held back, and the pictures that came meanwhile
// meet one frame.
struct FramesDrawn {
    static constexpr std::int64_t pictureUs = 33333;

    std::atomic<std::uint64_t> drawn{0};
    std::atomic<std::uint64_t> late{0};
    std::atomic<std::uint64_t> heldPictures{0};
    std::atomic<std::int64_t> lastUs{0};

    struct Sample {
        std::uint64_t drawn = 0;
        std::uint64_t late = 0;
        std::uint64_t heldPictures = 0;
    };
    Sample sample() const { return {drawn.load(), late.load(), heldPictures.load()}; }

    void swapped()
    {
        using namespace std::chrono;
        const std::int64_t now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
        const std::int64_t last = lastUs.exchange(now);
        if (last != 0 && now - last > 71000) {
            ++late;
            heldPictures += std::uint64_t((now - last) / pictureUs - 1);
        }
        ++drawn;
    }
};

// A wall window with nothing but the console: the window's wall view, actions view and
// control view, its engine and video host, one machine's live picture feeding the wall view
// as the merged wall does, and the window's control road.
struct ConsoleWindow {
    // Shows the machine large at once; `shown` false leaves it for open().
    explicit ConsoleWindow(core::OwnLive& shared, bool shown = true)
        : gpu(std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value())
        , keys(&window, {true, 300})
        , machine(control, keys, &kept, ui::MachineControl::Times{})
    {
        window.resize(1000, 700);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { frames.swapped(); },
                         Qt::DirectConnection);
        host = std::make_unique<ui::VideoHost>(*gpu, &window);
        ui::WallModel::Row row;
        row.key = QStringLiteral("pc/m");
        row.name = QStringLiteral("Machine");
        row.status = QStringLiteral("online");
        row.source = QStringLiteral("pc");
        row.actable = true;
        wall.machines()->setRows({row});
        actions.setAllowed(true);

        ui::LivePicture::Services services;
        services.scene = [this] { return host->scene(); };
        services.nextStream = [this] { return ++streams; };
        services.reach = [this](const QString& key) { return ui::Reached{&source, key, QStringLiteral("pc")}; };
        services.open = [&shared](const ui::Reached&, core::Live::Need need,
                                  std::function<void(base::Result<std::unique_ptr<core::Live>>)> answer) {
            QTimer::singleShot(0, [&shared, need, answer] { answer(shared.openHandle(need)); });
        };
        ui::LivePicture::Paces paces;
        paces.firstAsk = 0;
        picture = std::make_unique<ui::LivePicture>(std::move(services), paces);
        QObject::connect(picture.get(), &ui::LivePicture::changed, &wall, [this] {
            wall.setLiveStream(std::uint32_t(picture->streamToDraw()));
            wall.setLive(picture->shown());
        });
        QObject::connect(picture.get(), &ui::LivePicture::diagnosticsChanged, &wall,
                         [this] { wall.setLiveDiagnostics(picture->diagnostics()); });
        picture->liveRequested(row.key, 16384, true);

        controlLive = shared.openHandle({16384, 30});
        machine.follow(controlLive.get(), row.key);
        machine.setPossible(true);

        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        component = std::make_unique<QQmlComponent>(&qml, QUrl(QStringLiteral("qrc:/qt/qml/Zorv/screens/Enlarged.qml")));
        if (shown)
            open();
    }
    ~ConsoleWindow() { console.reset(); }

    // The machine shown large, as the window's loader makes the console.
    void open()
    {
        wall.enlarge(QStringLiteral("pc/m"));
        console.reset(qobject_cast<QQuickItem*>(component->createWithInitialProperties(
            {{"view", QVariant::fromValue<QObject*>(&wall)},
             {"actions", QVariant::fromValue<QObject*>(&actions)},
             {"control", QVariant::fromValue<QObject*>(&control)}})));
        if (!console) {
            qWarning() << component->errorString();
            return;
        }
        console->setParentItem(window.contentItem());
        console->setSize(QSizeF(1000, 700));
    }
    void close()
    {
        console.reset();
        wall.closeEnlarged();
    }

    QQuickItem* part(const char* name) const { return console->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    // Where the middle of a pixel of the machine lies in the window, as the console shows it now.
    QPoint placeOf(QPointF pixel) const
    {
        const QQuickItem* screen = part("enlargedScreen");
        const QSizeF machine = control.pictureSize();
        const QRectF fitted = console->property("scaled").toBool()
                                  ? QRectF(0, 0, screen->width(), screen->height())
                                  : wall.pictureIn(screen->size(), machine, 0, 1, {});
        const QPointF inScreen(fitted.x() + (pixel.x() + 0.5) * fitted.width() / machine.width(),
                               fitted.y() + (pixel.y() + 0.5) * fitted.height() / machine.height());
        return screen->mapToScene(inScreen).toPoint();
    }

    FramesDrawn frames;
    QQuickWindow window;
    QQmlEngine qml;
    std::unique_ptr<engine::Gpu> gpu;
    std::unique_ptr<ui::VideoHost> host;
    NoSource source;
    ui::WallView wall{nullptr, 20000};
    ui::ActionsView actions;
    ui::ControlView control;
    ui::XKeySource keys;
    ui::KeysKept kept{60000};
    ui::MachineControl machine;
    std::uint32_t streams = 0;
    std::unique_ptr<ui::LivePicture> picture;
    std::unique_ptr<core::Live> controlLive;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickItem> console;
};

} // namespace zorv::test
