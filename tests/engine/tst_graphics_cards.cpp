// The graphics cards of a machine, read from a stand-in of its device folder and the kernel's
// folder of DRM devices: which card each choice of the Video section picks, the names that tell
// them apart, and how the card chosen becomes the one the graphics driver opens at the start.
#include "engine/gpu_core.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using zorv::engine::AdapterChoice;
using zorv::platform::RenderNode;

namespace {

// A machine's /dev/dri and /sys/class/drm, as the kernel lays them out.
class Machine {
public:
    struct Card {
        QString node;
        QString slot;
        QString driver;
        QByteArray vendor;
        bool bootDisplay;
        bool screen = false; // a screen on its one output
    };

    explicit Machine(const QList<Card>& cards)
    {
        QDir(folder.path()).mkpath(QStringLiteral("dri"));
        for (const Card& card : cards) {
            write(QStringLiteral("dri/") + card.node, {});
            const QString primary = QStringLiteral("card") + QString::number(card.node.mid(7).toInt() - 128);
            write(QStringLiteral("dri/") + primary, {});
            const QString device = QStringLiteral("drm/") + card.node + QStringLiteral("/device/");
            QDir(folder.path()).mkpath(device + QStringLiteral("drm/") + primary);
            QDir(folder.path()).mkpath(QStringLiteral("drm/") + primary + QStringLiteral("-HDMI-A-1"));
            write(QStringLiteral("drm/") + primary + QStringLiteral("-HDMI-A-1/status"),
                  card.screen ? "connected\n" : "disconnected\n");
            write(device + QStringLiteral("uevent"),
                  "DRIVER=" + card.driver.toUtf8() + "\nPCI_CLASS=30000\nPCI_SLOT_NAME=" + card.slot.toUtf8()
                      + "\nMODALIAS=pci:v00001002d0000744Csv\n");
            write(device + QStringLiteral("vendor"), card.vendor + '\n');
            write(device + QStringLiteral("boot_vga"), card.bootDisplay ? "1\n" : "0\n");
        }
    }
    QList<RenderNode> nodes() const
    {
        return zorv::platform::renderNodes(folder.filePath(QStringLiteral("dri")), folder.filePath(QStringLiteral("drm")));
    }

private:
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir folder;
};

// A laptop: the processor's graphics showed the start, a card of its own beside it.
const QList<Machine::Card> laptop{
    {QStringLiteral("renderD128"), QStringLiteral("0000:00:02.0"), QStringLiteral("i915"), "0x8086", true, true},
    {QStringLiteral("renderD129"), QStringLiteral("0000:03:00.0"), QStringLiteral("amdgpu"), "0x1002", false}};

} // namespace

Q_DECLARE_METATYPE(Machine::Card)

class GraphicsCardsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachChoiceNamesItsCard_data()
    {
        QTest::addColumn<QList<Machine::Card>>("cards");
        QTest::addColumn<QString>("powerful");
        QTest::addColumn<QString>("saving");
        QTest::addColumn<QString>("system");
        QTest::newRow("a laptop") << laptop << "AMD graphics (amdgpu, 0000:03:00.0)"
                                  << "Intel graphics (i915, 0000:00:02.0)" << "Intel graphics (i915, 0000:00:02.0)";
        // A card of its own shows the start, the processor's listed after it.
        QTest::newRow("a desktop whose own card shows the start")
            << QList<Machine::Card>{{QStringLiteral("renderD129"), QStringLiteral("0000:00:02.0"), QStringLiteral("i915"),
                                     "0x8086", false},
                                    {QStringLiteral("renderD128"), QStringLiteral("0000:01:00.0"),
                                     QStringLiteral("nouveau"), "0x10de", true}}
            << "NVIDIA graphics (nouveau, 0000:01:00.0)" << "Intel graphics (i915, 0000:00:02.0)"
            << "NVIDIA graphics (nouveau, 0000:01:00.0)";
        QTest::newRow("one card") << QList<Machine::Card>{laptop.first()} << "Intel graphics (i915, 0000:00:02.0)"
                                  << "Intel graphics (i915, 0000:00:02.0)" << "Intel graphics (i915, 0000:00:02.0)";
        QTest::newRow("two cards of one maker")
            << QList<Machine::Card>{{QStringLiteral("renderD128"), QStringLiteral("0000:0a:00.0"),
                                     QStringLiteral("amdgpu"), "0x1002", true},
                                    {QStringLiteral("renderD129"), QStringLiteral("0000:0b:00.0"),
                                     QStringLiteral("amdgpu"), "0x1002", false}}
            << "AMD graphics (amdgpu, 0000:0a:00.0)" << "AMD graphics (amdgpu, 0000:0a:00.0)"
            << "AMD graphics (amdgpu, 0000:0a:00.0)";
        QTest::newRow("no card") << QList<Machine::Card>{} << "" << "" << "";
    }
    void eachChoiceNamesItsCard()
    {
        QFETCH(QList<Machine::Card>, cards);
        QFETCH(QString, powerful);
        QFETCH(QString, saving);
        QFETCH(QString, system);
        const Machine machine(cards);
        const QList<RenderNode> nodes = machine.nodes();
        QCOMPARE(nodes.size(), cards.size());
        QCOMPARE(QString::fromStdString(adapterDescription(AdapterChoice::mostPowerful, nodes)), powerful);
        QCOMPARE(QString::fromStdString(adapterDescription(AdapterChoice::powerSaving, nodes)), saving);
        QCOMPARE(QString::fromStdString(adapterDescription(AdapterChoice::system, nodes)), system);
    }

    // The Video section tells where the screen hangs: on the laptop's own graphics, not on the
    // card beside it.
    void theCardWithTheScreenIsKnown()
    {
        const Machine machine(laptop);
        const QList<RenderNode> nodes = machine.nodes();
        QVERIFY(!zorv::engine::adapterHasMonitor(AdapterChoice::mostPowerful, nodes));
        QVERIFY(zorv::engine::adapterHasMonitor(AdapterChoice::powerSaving, nodes));
        QVERIFY(zorv::engine::adapterHasMonitor(AdapterChoice::system, nodes));
    }

    // The card taken at the start is named to the graphics driver before it loads; the system's
    // choice, the system's default card and a card the user named leave the driver its own way.
    void theCardChosenIsTheOneTheDriverOpens_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("userSet");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("the most powerful") << int(AdapterChoice::mostPowerful) << "" << QByteArray("pci-0000_03_00_0");
        QTest::newRow("the power-saving, the default") << int(AdapterChoice::powerSaving) << "" << QByteArray();
        QTest::newRow("the system's") << int(AdapterChoice::system) << "" << QByteArray();
        QTest::newRow("named by the user") << int(AdapterChoice::mostPowerful) << "1" << QByteArray("1");
    }
    void theCardChosenIsTheOneTheDriverOpens()
    {
        QFETCH(int, choice);
        QFETCH(QString, userSet);
        QFETCH(QByteArray, named);
        qunsetenv("DRI_PRIME");
        if (!userSet.isEmpty())
            qputenv("DRI_PRIME", userSet.toLatin1());
        const Machine machine(laptop);
        zorv::engine::takeCardAtStart(AdapterChoice(choice), machine.nodes());
        QCOMPARE(qgetenv("DRI_PRIME"), named);
        QVERIFY(!qEnvironmentVariableIsSet("__NV_PRIME_RENDER_OFFLOAD"));
        qunsetenv("DRI_PRIME");
    }

    // NVIDIA's own driver is no Mesa driver: its card is taken through its render offload.
    void nvidiasDriverIsAskedForItsOffload()
    {
        const Machine machine({laptop.first(), {QStringLiteral("renderD129"), QStringLiteral("0000:01:00.0"),
                                                QStringLiteral("nvidia"), "0x10de", false}});
        const auto taken = zorv::engine::takeCardAtStart(AdapterChoice::mostPowerful, machine.nodes());
        QVERIFY(taken);
        QCOMPARE(taken->driver, u"nvidia"_qs);
        QCOMPARE(qgetenv("__NV_PRIME_RENDER_OFFLOAD"), QByteArray("1"));
        QCOMPARE(qgetenv("__GLX_VENDOR_LIBRARY_NAME"), QByteArray("nvidia"));
        QVERIFY(!qEnvironmentVariableIsSet("DRI_PRIME"));
        qunsetenv("__NV_PRIME_RENDER_OFFLOAD");
        qunsetenv("__GLX_VENDOR_LIBRARY_NAME");
    }
};

QTEST_GUILESS_MAIN(GraphicsCardsTest)
#include "tst_graphics_cards.moc"
