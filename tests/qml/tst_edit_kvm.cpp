// test-needs: display
// test-links: x11
// The Edit-a-KVM box under Qt Quick Test. The QML files under editkvm/ drive it over the real
// edit view served by a real own wall whose KVMs are the fake PiKVM (one of them renewing its
// certificate), JetKVM and Redfish controller and a real Xvnc; and, for the box's every state,
// over a second edit view that nobody serves, answered here as the own wall answers.
#include "core/localwall/device_peers.h"
#include "support/kvmd_rig.h"
#include "support/quick_setup.h"
#include "support/settings_fixture.h"
#include "support/test_peer.h"
#include "support/xvnc_peer.h"
#include "ui/support/actions_rig.h"
#include "ui/support/own_wall_rig.h"

#include "core/localwall/kvm_certificate_review.h"
#include "core/localwall/kvm_password.h"
#include "core/wall/wall_records.h"
#include "ui/notices.h"
#include "ui/ownwall/edit_kvm_view.h"

#include <QtQuickTest/quicktest.h>

using namespace zorv;

// What the QML tests reach as `rig`: the served and the scripted edit view, the window's
// actions, the own wall's records and secrets, and the devices.
class EditKvmRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::EditKvmView* editing READ editingView CONSTANT)
    Q_PROPERTY(zorv::ui::EditKvmView* scripted READ scriptedView CONSTANT)
    Q_PROPERTY(zorv::ui::ActionsView* actions READ actionsView CONSTANT)
public:
    ui::EditKvmView* editingView() { return &editing; }
    ui::EditKvmView* scriptedView() { return &scripted; }
    ui::ActionsView* actionsView() { return &actionsRig.view; }

    // A new own wall with one KVM of each family, serving the edit view; the renewing PiKVM
    // shows the certificate it is known by again, and the moments before a yes are `moment`
    // ms (after a yes to another one: three times that).
    Q_INVOKABLE bool fresh(int moment)
    {
        scripted.close();
        editing.close();
        wall.reset();
        actionsRig.view.notices()->clear();
        if (!https.fresh() || !moved.fresh())
            return fail(QStringLiteral("a fake PiKVM did not take the test's words"));
        if (!renewAs(QStringLiteral("self-plain")))
            return false;
        wall = std::make_unique<test::OwnWallRig>();
        QList<core::OwnKvm> records;
        records << pinned(QStringLiteral("0000000a"), QStringLiteral("kvmd"), at(https), QStringLiteral("Rack A"),
                          https.pin());
        records.last().no_signal_minutes = 30;
        records << plainRecord(QStringLiteral("0000000b"), QStringLiteral("jetkvm"), jetKvm.written(),
                               QStringLiteral("Desk Jet"));
        records << plainRecord(QStringLiteral("0000000c"), QStringLiteral("vnc"),
                               QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()), QStringLiteral("Lab VNC"));
        records.last().user.clear();
        records << pinned(QStringLiteral("0000000d"), QStringLiteral("redfish"), redfish.written(),
                          QStringLiteral("Server"), redfish.pin());
        records << pinned(QStringLiteral("0000000e"), QStringLiteral("kvmd"), renewingAddress(),
                          QStringLiteral("Renewed"), test::certificatePin(QStringLiteral("self-plain")));
        if (!wall->write(records))
            return fail(QStringLiteral("settings.json was not written"));
        for (const core::OwnKvm& record : records) {
            if (!wall->secrets.keep(core::secretNameOf(record.id), *core::passwordBinding(record) + "test").ok())
                return fail(QStringLiteral("a password was not kept"));
        }
        wall->open();
        wall->own->serve(editing);
        editing.useMoments(3 * moment, moment);
        scripted.useMoments(3 * moment, moment);
        states.clear();
        return true;
    }
    // Only the scripted view is used: closed, the notices cleared, its moments `moment` ms.
    Q_INVOKABLE void script(int moment)
    {
        scripted.close();
        actionsRig.view.notices()->clear();
        scripted.useMoments(3 * moment, moment);
        saving.clear();
    }
    Q_INVOKABLE QString trouble() const { return problem; }
    Q_INVOKABLE QString kvmdAddress() const { return at(https); }
    Q_INVOKABLE QString movedAddress() const { return at(moved); }
    Q_INVOKABLE QString certificateOf(const QString& which) const
    {
        if (which == u"kvmd")
            return core::certificateText(https.pin());
        if (which == u"moved")
            return core::certificateText(moved.pin());
        return core::certificateText(test::certificatePin(which));
    }
    // The renewing PiKVM starts again at its address with this certificate.
    Q_INVOKABLE bool renewAs(const QString& certificate)
    {
        renewing.stop();
        if (!test::startWithCertificate(renewing, QStringLiteral("kvmd/kvmd_peer.py"), certificate, renewingPort))
            return fail(QStringLiteral("the renewing fake PiKVM did not start again: ") + renewing.trouble());
        renewingPort = renewing.port();
        return true;
    }

    // The renewing PiKVM got this certificate while the program was away: the own wall opens
    // anew on the same settings.
    Q_INVOKABLE bool renewedWhileAway(const QString& certificate)
    {
        if (!wall)
            return fail(noWall());
        editing.close();
        wall->close();
        if (!renewAs(certificate))
            return false;
        wall->open();
        wall->own->serve(editing);
        states.clear();
        return true;
    }
    // A KVM as settings.json holds it: its fields by name, empty where it is not there.
    Q_INVOKABLE QVariantMap inTheFile(const QString& id) const
    {
        if (!wall)
            return {};
        for (const QJsonValue& kvm : wall->kvmsInFile()) {
            if (kvm.toObject().value(QStringLiteral("id")).toString() == id)
                return kvm.toObject().toVariantMap();
        }
        return {};
    }
    Q_INVOKABLE bool secretKept(const QString& id) const
    {
        return wall && wall->secrets.entries.contains(core::secretNameOf(id));
    }
    // The card's state as the wall tells it now ("connecting" until a look answered): each
    // call asks anew and gives what the last answer said.
    Q_INVOKABLE QString stateOf(const QString& id)
    {
        if (!wall)
            return noWall();
        wall->own->wall().askStatus([this](base::Result<QHash<QString, core::Status>> told) {
            if (!told.ok())
                return;
            for (auto it = told.value().cbegin(); it != told.value().cend(); ++it)
                states.insert(it.key(), it->state);
        });
        return states.value(id, QStringLiteral("connecting"));
    }
    // The KVM goes from the wall as another window would take it off.
    Q_INVOKABLE bool takeOff(const QString& id) { return wall && wall->own->wall().remove(id).ok(); }

    // What the window's notices say, in order, and whether each is good.
    Q_INVOKABLE QStringList notices() { return noticesOf(ui::Notices::TextRole); }
    Q_INVOKABLE QStringList noticeKinds() { return noticesOf(ui::Notices::KindRole); }

    // The scripted view opens for a KVM of these fields.
    Q_INVOKABLE void show(const QVariantMap& fields, bool review, bool toRemove)
    {
        ui::EditKvmView::Kvm kvm;
        kvm.machine = fields.value("machine", QStringLiteral("0000000f")).toString();
        kvm.name = fields.value("name").toString();
        kvm.address = fields.value("address", QStringLiteral("10.0.0.5")).toString();
        kvm.called = fields.value("called", kvm.name.isEmpty() ? kvm.address : kvm.name).toString();
        kvm.calledInASentence = fields.value("calledInASentence", kvm.name.isEmpty() ? kvm.address
                                                                  : u'"' + kvm.name + u'"').toString();
        kvm.user = fields.value("user", QStringLiteral("admin")).toString();
        kvm.group = fields.value("group").toString();
        kvm.family = fields.value("family", QStringLiteral("kvmd")).toString();
        kvm.certificate = fields.value("certificate").toString();
        kvm.https = fields.value("https", true).toBool();
        kvm.overPlainHttp = fields.value("overPlainHttp", !kvm.https && !kvm.address.startsWith(u"vncs://")).toBool();
        kvm.watchable = kvm.family != u"redfish" && kvm.family != u"proxmox";
        kvm.noSignalMinutes = fields.value("noSignal").toInt();
        kvm.unchangedMinutes = fields.value("unchanged").toInt();
        kvm.bootOrderWas = fields.value("bootOrderWas").toString();
        kvm.bootOrderWritten = fields.value("bootOrderWritten").toString();
        toOpen = kvm;
        if (toRemove)
            scripted.openToRemove(kvm.machine);
        else
            scripted.openFor(kvm.machine, review);
        if (review)
            scripted.beginAsking(QStringLiteral("looking"));
    }
    // The scripted view's answers, as the own wall gives them. Digests are hexadecimal; the
    // asking is begun where none is under way.
    Q_INVOKABLE void begin(const QString& what)
    {
        if (!scripted.isBusy())
            scripted.beginAsking(what);
    }
    Q_INVOKABLE void answerReview(const QString& remembered, const QString& presented, const QString& calledBy,
                                  bool saysSo)
    {
        begin(QStringLiteral("looking"));
        scripted.showReview(QByteArray::fromHex(remembered.toLatin1()), QByteArray::fromHex(presented.toLatin1()),
                            calledBy, saysSo);
    }
    Q_INVOKABLE void answerAtNewAddress(const QString& remembered, const QString& presented, const QString& typed,
                                        bool windowsWord)
    {
        begin(QStringLiteral("saving"));
        scripted.showAtNewAddress(QByteArray::fromHex(remembered.toLatin1()), QByteArray::fromHex(presented.toLatin1()),
                                  typed, windowsWord);
        scripted.retypeAddress(typed);
    }
    Q_INVOKABLE void answerPlainHttpThere(const QString& remembered, const QString& typed)
    {
        begin(QStringLiteral("saving"));
        scripted.showPlainHttpThere(QByteArray::fromHex(remembered.toLatin1()), typed);
        scripted.retypeAddress(scripted.family() == u"vnc" ? typed : QStringLiteral("http://") + typed);
    }
    Q_INVOKABLE void refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress)
    {
        scripted.refuse(sentence, keepBoth, httpsAddress);
    }
    Q_INVOKABLE void gaveUp() { scripted.gaveUp(); }
    Q_INVOKABLE void markGone() { scripted.markGone(); }
    Q_INVOKABLE void tellSaved(const QString& called) { scripted.tellSaved(called); }
    Q_INVOKABLE void tellTrusted(const QString& called) { scripted.tellTrusted(called); }
    Q_INVOKABLE void tellRemoved(const QString& called) { scripted.tellRemoved(called); }
    Q_INVOKABLE void tellSignInWaits() { scripted.tellSignInWaits(); }
    // A saving that changed what the KVM is known by: the box stays, filled with it as saved.
    Q_INVOKABLE void takeSaved(const QString& address, const QString& certificate, bool ontoHttps)
    {
        ui::EditKvmView::Kvm kvm = current();
        kvm.address = address;
        kvm.https = !address.contains(u"://");
        kvm.overPlainHttp = !kvm.https;
        kvm.certificate = certificate;
        scripted.takeSaved(kvm, ontoHttps);
    }
    // The removal refused because the guest's boot order changed: filled anew with these.
    Q_INVOKABLE void refuseOverBootOrder(const QString& was, const QString& written)
    {
        ui::EditKvmView::Kvm kvm = current();
        kvm.bootOrderWas = was;
        kvm.bootOrderWritten = written;
        scripted.fillAnew(kvm, QStringLiteral("The guest's boot order changed meanwhile: read the question again."));
    }
    // The window closes the box in the very turn a saving ended: told as it closes.
    Q_INVOKABLE void savedAsItCloses(const QString& called, bool known, const QString& certificate, bool plain)
    {
        begin(QStringLiteral("saving"));
        connect(&scripted, &ui::EditKvmView::giveUpAsked, this, [&, called, known, certificate, plain](bool closing) {
            if (closing)
                scripted.tellSavedAsItClosed(called, known, certificate, plain);
        }, Qt::SingleShotConnection);
        scripted.close();
    }
    // What the scripted view was last asked to save, and with which yes.
    Q_INVOKABLE QVariantMap lastSaving() const { return saving; }

    bool startPeers()
    {
        test::trustTestRoot();
        connect(&scripted, &ui::EditKvmView::openAsked, this,
                [this](const QString&, bool review) { scripted.open(toOpen, review); });
        connect(&scripted, &ui::EditKvmView::saveAsked, this,
                [this](const QString&, const QString& name, const QString& address, const QString& user,
                       const QString& password, const QString& group, const QByteArray& yes, bool keepBoth) {
                    saving = {{"name", name}, {"address", address}, {"user", user}, {"password", password},
                              {"group", group}, {"yes", QString::fromLatin1(yes.toHex())}, {"keepBoth", keepBoth},
                              {"noSignal", scripted.watchesTyped() ? scripted.watchesTyped()->noSignal : -1},
                              {"unchanged", scripted.watchesTyped() ? scripted.watchesTyped()->unchanged : -1}};
                });
        if (!https.start(QStringLiteral("self-plain")))
            return fail(https.trouble());
        if (!moved.start(QStringLiteral("self")))
            return fail(moved.trouble());
        if (!jetKvm.start(QStringLiteral("jetkvm/jetkvm_peer.py")))
            return fail(jetKvm.trouble());
        if (!redfish.start(QStringLiteral("bmc/redfish_peer.py"), QStringLiteral("self-plain")))
            return fail(redfish.trouble());
        if (!xvnc.start(64, 48, 24, QStringLiteral("test")))
            return fail(xvnc.trouble());
        return renewAs(QStringLiteral("self-plain"));
    }

private:
    bool fail(const QString& why)
    {
        problem = why;
        return false;
    }
    // After a fresh() that failed (a peer that did not start again on a loaded machine) there is
    // no own wall: what asks it fails the case, rather than the program.
    static QString noWall() { return QStringLiteral("no own wall: it was not made again"); }
    static QString at(const test::KvmdRig& device) { return device.address().toString(QUrl::FullyEncoded); }
    QString renewingAddress() const { return QStringLiteral("https://127.0.0.1:%1").arg(renewingPort); }
    static core::OwnKvm plainRecord(const QString& id, const QString& kind, const QString& address, const QString& name)
    {
        core::OwnKvm record = fixture::kvm(id, kind, address);
        record.name = name;
        return record;
    }
    static core::OwnKvm pinned(const QString& id, const QString& kind, const QString& address, const QString& name,
                               const QByteArray& pin)
    {
        core::OwnKvm record = plainRecord(id, kind, address, name);
        record.known_by_certificate = true;
        record.certificate = pin;
        return record;
    }
    ui::EditKvmView::Kvm current() const
    {
        ui::EditKvmView::Kvm kvm;
        kvm.machine = scripted.machine();
        kvm.called = scripted.called();
        kvm.calledInASentence = scripted.calledInASentence();
        kvm.name = scripted.name();
        kvm.address = scripted.address();
        kvm.user = scripted.user();
        kvm.group = scripted.group();
        kvm.family = scripted.family();
        kvm.certificate = scripted.certificate();
        kvm.overPlainHttp = scripted.overPlainHttp();
        kvm.https = scripted.https();
        kvm.watchable = scripted.watchable();
        kvm.noSignalMinutes = scripted.noSignalMinutes();
        kvm.unchangedMinutes = scripted.unchangedMinutes();
        kvm.bootOrderWas = scripted.bootOrderWas();
        kvm.bootOrderWritten = scripted.bootOrderWritten();
        return kvm;
    }
    QStringList noticesOf(int role)
    {
        QStringList said;
        const ui::Notices& list = *actionsRig.view.notices();
        for (int row = 0; row < list.rowCount(); ++row)
            said << list.data(list.index(row), role).toString();
        return said;
    }

    ui::EditKvmView editing;
    ui::EditKvmView scripted;
    test::ActionsRig actionsRig;
    test::KvmdRig https;
    test::KvmdRig moved;
    test::DevicePeer jetKvm;
    test::DevicePeer redfish;
    test::XvncPeer xvnc;
    test::TestPeer renewing;
    int renewingPort = 0;
    QHash<QString, QString> states;
    QVariantMap saving;
    ui::EditKvmView::Kvm toOpen;
    QString problem;
    std::unique_ptr<test::OwnWallRig> wall;
};

class EditKvmSetup : public QuickSetup {
public:
    EditKvmSetup()
        : QuickSetup([] {
            auto rig = std::make_unique<EditKvmRig>();
            if (!rig->startPeers())
                qFatal("%s", qPrintable(rig->trouble()));
            return rig;
        })
    {
    }
};

QUICK_TEST_MAIN_WITH_SETUP(edit_kvm, EditKvmSetup)

#include "tst_edit_kvm.moc"
