// test-needs: display
// test-links: x11
// The Add-a-KVM box and the Discovery box under Qt Quick Test, over the real add box view,
// the own wall and its local wall, facing the fake PiKVM, JetKVM, Redfish controller and Proxmox
// VE host and a real Xvnc. The program runs in user and network namespaces of its own where the machine
// allows them, so that a search of a network of the test's own can run: a veth pair with
// the fakes on 10.77.0.10 to .12, and no way out of the namespace.
#include "core/localwall/device_peers.h"
#include "support/kvmd_rig.h"
#include "support/proxmox_fake.h"
#include "support/quick_setup.h"
#include "support/search_network.h"
#include "support/settings_fixture.h"
#include "support/test_peer.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"
#include "ui/support/actions_rig.h"
#include "ui/support/own_wall_rig.h"

#include "core/localwall/kvm_certificate_review.h"
#include "ui/notices.h"
#include "ui/ownwall/add_kvm_view.h"

#include <QtQuickTest/quicktest.h>

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

void qml_register_types_Zorv();

using namespace zorv;

namespace {

bool inNamespace = false;
// Why the test's network could not be made; empty once it stands.
QString network = QStringLiteral("not made");

bool writeTo(const char* path, const QByteArray& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Before any thread is made: a user and a network namespace of this process's own, as root in
// them. False where the machine refuses them; the searches are then left out.
bool enterNamespaces()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    (void)writeTo("/proc/self/setgroups", "deny");
    return writeTo("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
        && writeTo("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}

} // namespace

// What the QML tests reach as `own`: the box's view, the window's actions, the devices.
class OwnWallBoxesRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::AddKvmView* adding READ addingView CONSTANT)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actionsView CONSTANT)
    Q_PROPERTY(bool searches READ searches CONSTANT)
public:
    ui::AddKvmView* addingView() { return &adding; }
    ui::ActionsView* actionsView() { return &actionsRig.view; }
    bool searches() const { return network.isEmpty() && lanPeers; }

    // A new own wall with no KVM, serving the box; every device fresh.
    Q_INVOKABLE void fresh()
    {
        wall = std::make_unique<test::OwnWallRig>();
        wall->open();
        wall->own->serve(adding);
        actionsRig.view.notices()->clear();
        (void)plain.fresh();
        (void)https.fresh();
        (void)proxmox.tell(QStringLiteral("reset"), {});
    }
    Q_INVOKABLE QString trouble() const { return problem; }
    Q_INVOKABLE QString kvmdAddress(bool encrypted) const
    {
        return (encrypted ? https : plain).address().toString(QUrl::FullyEncoded);
    }
    Q_INVOKABLE QString kvmdCertificate() const { return core::certificateText(https.pin()); }
    Q_INVOKABLE QString jetKvmAddress() const { return jetKvm.written(); }
    Q_INVOKABLE int vncPort() const { return xvnc.port(); }
    // The fake Proxmox VE host, its API token and the certificate it shows.
    Q_INVOKABLE QString proxmoxAddress() const { return proxmox.url().authority(); }
    Q_INVOKABLE QString proxmoxTokenId() const { return test::ProxmoxFake::tokenId(); }
    Q_INVOKABLE QString proxmoxSecret() const { return test::ProxmoxFake::secret(); }
    Q_INVOKABLE QString proxmoxCertificate() const { return core::certificateText(proxmox.pin()); }
    Q_INVOKABLE int vncsPort() const { return tls.port(); }
    // The addresses of this PC's wall, and those written in settings.json.
    Q_INVOKABLE QStringList onTheWall() const
    {
        QStringList addresses;
        for (const core::OwnKvm& record : wall->own->wall().kvms())
            addresses << record.address;
        return addresses;
    }
    Q_INVOKABLE QStringList inTheFile() const { return wall->addressesInFile(); }
    // The window maker closes the box (its window went out of sight).
    Q_INVOKABLE void closeFromWindow() { adding.close(); }
    // The own wall's answers as they come when a KVM was added in the very turn its box was
    // closed from outside.
    Q_INVOKABLE void addedAsTheBoxCloses(const QString& said, const QString& certificate)
    {
        adding.beginAsking();
        adding.close();
        adding.takeAdded(said, certificate);
    }
    // What the window's notices say, in order.
    Q_INVOKABLE QStringList notices()
    {
        QStringList said;
        const ui::Notices& list = *actionsRig.view.notices();
        for (int row = 0; row < list.rowCount(); ++row)
            said << list.data(list.index(row), ui::Notices::TextRole).toString();
        return said;
    }

    bool startPeers()
    {
        test::trustTestRoot();
        if (!plain.start())
            return fail(plain.trouble());
        if (!https.start(QStringLiteral("self-plain")))
            return fail(https.trouble());
        if (!jetKvm.start(QStringLiteral("jetkvm/jetkvm_peer.py")))
            return fail(jetKvm.trouble());
        if (!xvnc.start(64, 48, 24, QStringLiteral("test")))
            return fail(xvnc.trouble());
        if (!tls.start(test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")))
            return fail(tls.trouble());
        if (!proxmox.start())
            return fail(proxmox.trouble());
        if (network.isEmpty())
            startLanPeers();
        return true;
    }

private:
    bool fail(const QString& why)
    {
        problem = why;
        return false;
    }
    // The devices of the test's network: a PiKVM at 10.77.0.10 over HTTPS, a JetKVM at .11 over
    // HTTP and a Redfish controller at .12.
    void startLanPeers()
    {
        const QString pem = test::certificatePath(QStringLiteral("self-plain.pem"));
        const QStringList tls{"--cert", pem, "--key", test::certificatePath(QStringLiteral("self-plain.key"))};
        if (!lanKvmd.start(QStringLiteral("kvmd/kvmd_peer.py"), QStringList{"--host", "10.77.0.10", "--port", "443"} + tls)
            || !lanJetKvm.start(QStringLiteral("jetkvm/jetkvm_peer.py"), {"--host", "10.77.0.11", "--port", "80"})
            || !lanRedfish.start(QStringLiteral("bmc/redfish_peer.py"),
                QStringList{"--host", "10.77.0.12", "--port", "443"} + tls))
            return;
        lanPeers = true;
    }

    ui::AddKvmView adding;
    test::ActionsRig actionsRig;
    test::KvmdRig plain;
    test::KvmdRig https;
    test::DevicePeer jetKvm;
    test::XvncPeer xvnc;
    test::TlsFront tls;
    test::ProxmoxFake proxmox;
    test::TestPeer lanKvmd;
    test::TestPeer lanJetKvm;
    test::TestPeer lanRedfish;
    bool lanPeers = false;
    QString problem;
    std::unique_ptr<test::OwnWallRig> wall;
};

class OwnWallBoxesSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        drawOnTheGuiThread();
        qml_register_types_Zorv();
        if (inNamespace)
            network = test::buildSearchNetwork();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        rig = std::make_unique<OwnWallBoxesRig>();
        if (!rig->startPeers())
            qFatal("%s", qPrintable(rig->trouble()));
        engine->rootContext()->setContextProperty(QStringLiteral("own"), rig.get());
    }

    void cleanupTestCase() { rig.reset(); }

private:
    std::unique_ptr<OwnWallBoxesRig> rig;
};

int main(int argc, char** argv)
{
    inNamespace = enterNamespaces();
    QTEST_SET_MAIN_SOURCE_PATH
    OwnWallBoxesSetup setup;
    return quick_test_main_with_setup(argc, argv, "own_wall_boxes", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_own_wall_boxes.moc"
