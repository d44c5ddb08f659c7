#pragma once

#include "test_peer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace zorv::test {

// The fake Proxmox VE host of tests/peers/proxmox over HTTPS with a made certificate: its
// token, what it recorded and what the tests tell it (a guest moves, changes its SMBIOS UUID or
// vanishes; how the next tasks end, or that those under way end now; how the guest's status reads
// answer once its next command is taken).
class ProxmoxFake {
public:
    static QString tokenId() { return QStringLiteral("wall@pve!zorv"); }
    static QString secret() { return QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"); }

    // Starts it with the made certificate of that name; false (with the reason in trouble())
    // when it did not come up.
    bool start(const QString& certificate = QStringLiteral("self-plain"));
    // The same, with every guest's console bridged to the VNC server of that port (on
    // loopback) and that password, which each console ticket hands out.
    bool startWithConsole(int vncPort, const QString& password,
                          const QString& certificate = QStringLiteral("self-plain"));
    // The Proxmox VE release the next start answers as ("8.2.4" unless told; "9.1.9" and
    // "6.2-4" hand out the console's password as those releases do).
    void answerAs(const QString& release) { version = release; }
    // The next start holds that many more guests (1000 and up, stopped, on either node).
    void withMoreGuests(int count) { moreGuests = count; }
    QString trouble() const { return peer.trouble(); }
    // The fake goes away as a device that is switched off does, and comes back on its port as
    // one that restarted (TestPeer::drop, TestPeer::comeBack).
    void drop() { peer.drop(); }
    bool comeBack() { return peer.comeBack(); }
    QUrl url() const { return peer.url(QStringLiteral("https")); }
    QByteArray pin() const { return pinned; }

    // Every API request it saw, in order: "VERB target" and the token it carried ("none",
    // "good" or "wrong").
    QList<QPair<QString, QString>> requestsSeen();
    // POST /fake/<what> with the object; true when the fake took it.
    bool tell(const QString& what, const QJsonObject& body);
    // GET /fake/<what>: its JSON object.
    QJsonObject ask(const QString& what);

private:
    TestPeer peer;
    QStringList releaseArguments() const;

    QByteArray pinned;
    QString version;
    int moreGuests = 0;
    QTemporaryDir folder;
};

} // namespace zorv::test
