#pragma once

#include "ui/ownwall/handed_over_secrets.h"

#include <QObject>
#include <QList>
#include <QString>
#include <QVariantList>

namespace zorv::ui {

// What a window's Add-a-KVM box shows, and the door its requests go out by. It does no work:
// each call of the screen is checked against the box's state and goes on as a signal ending in
// `Asked`, which the own wall answers through the report-back operations below. One request at
// a time (`busy`); the texts of a request only pass through, and the password's buffer is
// zeroed once the request has been handed on; what the password line handed over in its own
// buffer is zeroed once the box has closed (see HandedOverSecrets). GUI thread only.
class AddKvmView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool mayKeepBoth READ keepBothOffered NOTIFY changed)
    Q_PROPERTY(QString useInstead READ useInsteadText NOTIFY changed)
    Q_PROPERTY(QString unencryptedVnc READ unencryptedVncText NOTIFY changed)
    Q_PROPERTY(QString plainHttp READ plainHttpText NOTIFY changed)
    Q_PROPERTY(QString proxmoxAt READ proxmoxAtText NOTIFY changed)
    Q_PROPERTY(QString added READ addedText NOTIFY changed)
    Q_PROPERTY(QString certificate READ certificateText NOTIFY changed)
    Q_PROPERTY(int count READ addedCount NOTIFY changed)
    Q_PROPERTY(QVariantList guests READ listedGuests NOTIFY changed)
    Q_PROPERTY(int containers READ containerCount NOTIFY changed)
    Q_PROPERTY(bool listed READ hasListed NOTIFY changed)
    Q_PROPERTY(QString shownCertificate READ shownCertificateText NOTIFY changed)
public:
    explicit AddKvmView(QObject* parent = nullptr);
    ~AddKvmView() override;

    bool isBusy() const { return busy; }
    QString problemText() const { return problem; }
    bool keepBothOffered() const { return mayKeepBoth; }
    // Offered only beside the refusal that named it.
    QString useInsteadText() const { return problem.isEmpty() ? QString() : useInstead; }
    // The vnc:// address of a VNC server that answered unencrypted where https:// was typed,
    // offered only beside the refusal that named it: nothing goes there before a yes to it.
    QString unencryptedVncText() const { return problem.isEmpty() ? QString() : unencryptedVnc; }
    // The http:// address of a KVM, or of what answers unencrypted, where nothing usable answered
    // over HTTPS, offered only beside the refusal that named it: nothing goes there before a yes.
    QString plainHttpText() const { return problem.isEmpty() ? QString() : plainHttp; }
    // The address of a Proxmox VE host that answered where a KVM was looked for, offered beside
    // the refusal that named it for adding its virtual machines.
    QString proxmoxAtText() const { return problem.isEmpty() ? QString() : proxmoxAt; }
    QString addedText() const { return added; }
    QString certificateText() const { return certificate; }
    int addedCount() const { return count; }
    bool wasClosedWhileAsking() const { return closedWhileAsking; }
    // The guests of the last listing of a Proxmox, each a map with "vmid", "name", "node",
    // "status" and "taken" (why it may not be ticked, empty when it may).
    QVariantList listedGuests() const { return guests; }
    int containerCount() const { return containers; }
    bool hasListed() const { return listed; }
    // The SHA-256 of a Proxmox's certificate this system does not trust, as the refusal beside
    // it showed it; offered to be trusted for the next listing. Empty otherwise.
    QString shownCertificateText() const { return problem.isEmpty() ? QString() : shown; }

    // From the screen.
    Q_INVOKABLE void add(QString address, QString user, QString password, QString group);
    Q_INVOKABLE void addKeepingBoth(QString address, QString user, QString password, QString group);
    Q_INVOKABLE void listGuests(QString address, QString tokenId, QString secret, QString group);
    // The same listing, trusting the certificate the refusal showed.
    Q_INVOKABLE void listGuestsTrusting(QString address, QString tokenId, QString secret, QString group);
    Q_INVOKABLE void addGuests(QString address, QString tokenId, QString secret, QString group, QVariantList vmids);
    Q_INVOKABLE void giveUp();
    Q_INVOKABLE void reset();
    // What came of the last request is no longer shown (another kind is to be added); the count
    // of what was added stays. Nothing while a request is under way.
    Q_INVOKABLE void forgetWhatWasSaid();
    // The password line is about to be cleared (the box closes, or another kind to add clears
    // it): what it held is zeroed in place once the box has closed, with every secret handed over.
    Q_INVOKABLE void lineClearing(QString password);
    // The box has closed, its lines cleared first.
    Q_INVOKABLE void closed();

    // From the window maker and the own wall: the box is to close now.
    void close();

    // The own wall's answers.
    void beginAsking();
    void gaveUp();
    // What a refusal offers in place of what was typed, each empty where it offers none.
    struct Offers {
        QString https;     // an HTTPS address (useInstead)
        QString vnc;       // a VNC server's vnc:// address
        QString plainHttp; // an http:// address
        QString proxmox;   // a Proxmox VE host's address
    };
    void refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress,
        const QString& vncAddress = QString());
    void refuseOffering(const QString& sentence, bool keepBoth, const Offers& offers);
    void takeAdded(const QString& said, const QString& digestText);
    // A run of guest adds: taken up, one line per guest added or refused, over.
    void beginAddingAnew();
    // The guest of that number, added, is listed from now on as taken, with why in words.
    void takeAddedOne(const QString& line, const QString& digestText, qint64 vmid, const QString& taken);
    void refuseOne(const QString& line);
    void endRun();
    // A listing came back.
    void takeGuests(const QVariantList& rows, int containerCount);
    // Beside the refusal just told: the certificate that may be trusted.
    void showCertificate(const QString& digestText);

Q_SIGNALS:
    void changed();
    void closeAsked();
    void addedAsItClosed(QString said, QString certificate);
    // The password's buffer is zeroed as soon as the signal returns: a receiver that needs it
    // later takes it into a wiped buffer of its own.
    void addAsked(const QString& address, const QString& user, const QString& password, const QString& group,
                  bool keepBoth);
    void giveUpAsked();
    // The secret's buffer is zeroed as soon as the signal returns, as with addAsked.
    void listGuestsAsked(const QString& address, const QString& tokenId, const QString& secret, const QString& group,
                         bool trusting);
    void addGuestsAsked(const QString& address, const QString& tokenId, const QString& secret, const QString& group,
                        const QList<qint64>& vmids);

private:
    void clearSaid();
    void ask(QString& address, QString& user, QString& password, QString& group, bool keepBoth);
    void giveUpAsClosing();

    bool busy = false;
    QString problem;
    bool mayKeepBoth = false;
    QString useInstead;
    QString unencryptedVnc;
    QString plainHttp;
    QString proxmoxAt;
    QString added;
    QString certificate;
    int count = 0;
    bool closedWhileAsking = false;
    QVariantList guests;
    int containers = 0;
    bool listed = false;
    QString shown;
    HandedOverSecrets handedOver;
};

} // namespace zorv::ui
