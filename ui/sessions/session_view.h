#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace zorv::ui {

// What one window's sign-in screen, top bar, account menu and sources box show about where the
// wall comes from. It holds no logic: its session hands it whole records, and each invokable
// only asks the session through a signal. GUI thread only.
class SessionView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString suggested READ suggested NOTIFY changed)
    Q_PROPERTY(QString certificate READ certificate NOTIFY changed)
    Q_PROPERTY(QString certificateBefore READ certificateBefore NOTIFY changed)
    Q_PROPERTY(bool encrypted READ encrypted NOTIFY changed)
    Q_PROPERTY(bool asksName READ asksName NOTIFY changed)
    Q_PROPERTY(bool asksCode READ asksCode NOTIFY changed)
    Q_PROPERTY(QString account READ account NOTIFY changed)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(bool inContact READ inContact NOTIFY changed)
    Q_PROPERTY(QString awaySince READ awaySince NOTIFY changed)
    Q_PROPERTY(bool manages READ manages NOTIFY changed)
    Q_PROPERTY(bool ownWall READ ownWall NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool tryingAgain READ tryingAgain NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(QVariantList sourceTree READ sourceTree NOTIFY sourceTreeChanged)
    Q_PROPERTY(QString source READ source NOTIFY sourcesChanged)
    Q_PROPERTY(bool canChooseSource READ canChooseSource NOTIFY sourcesChanged)

public:
    // The whole state of the window's session as the screens read it.
    struct State {
        QString stage = QStringLiteral("address"); // "address", "trust", "signIn" or "wall"
        bool busy = false;
        QString problem;
        QString address;           // host and port of the server
        QString suggested;         // the last server used
        QString certificate;       // SHA-256 of the certificate shown, "AB:CD:..."
        QString certificateBefore; // the one pinned before, where it differs
        bool encrypted = false;
        bool asksName = false;
        bool asksCode = false;
        QString account;
        QString role; // "admin", "operator", "viewer" or "display"
        bool inContact = true;
        QString awaySince;
        bool manages = false;
        bool ownWall = false;
        bool locked = false;
        bool tryingAgain = false;

        friend bool operator==(const State&, const State&) = default;
    };

    explicit SessionView(QObject* parent = nullptr);
    ~SessionView() override;

    const State& state() const { return held; }
    QString stage() const { return held.stage; }
    bool busy() const { return held.busy; }
    QString problem() const { return held.problem; }
    QString address() const { return held.address; }
    QString suggested() const { return held.suggested; }
    QString certificate() const { return held.certificate; }
    QString certificateBefore() const { return held.certificateBefore; }
    bool encrypted() const { return held.encrypted; }
    bool asksName() const { return held.asksName; }
    bool asksCode() const { return held.asksCode; }
    QString account() const { return held.account; }
    QString role() const { return held.role; }
    bool inContact() const { return held.inContact; }
    QString awaySince() const { return held.awaySince; }
    bool manages() const { return held.manages; }
    bool ownWall() const { return held.ownWall; }
    bool locked() const { return held.locked; }
    bool tryingAgain() const { return held.tryingAgain; }
    QVariantList sources() const { return sourceList; }
    QVariantList sourceTree() const { return tree; }
    QString source() const { return chosen; }
    bool canChooseSource() const { return mayChoose; }

    // The session's side: each emits its change signal once, only when something differs.
    void set(const State& state);
    void setSources(const QVariantList& sources, const QString& source, bool canChooseSource);
    void setSourceTree(const QVariantList& rows);

    Q_INVOKABLE void openMachine(const QString& scope, const QString& machine);
    Q_INVOKABLE void chooseSource(const QString& source);
    Q_INVOKABLE void connectTo(const QString& address);
    Q_INVOKABLE void signIn(const QString& name, const QString& password, const QString& code, bool keepSignedIn);
    Q_INVOKABLE void trustCertificate();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void anotherServer();
    Q_INVOKABLE void goToOwnWall();
    Q_INVOKABLE void openPage();
    Q_INVOKABLE void stopTrying();

Q_SIGNALS:
    void changed();
    void sourcesChanged();
    void sourceTreeChanged();
    void machineAsked(const QString& scope, const QString& machine);
    void sourceAsked(const QString& source);
    void connectAsked(const QString& address);
    void signInAsked(const QString& name, const QString& password, const QString& code, bool keepSignedIn);
    void trustAsked();
    void signOutAsked();
    void anotherServerAsked();
    void ownWallAsked();
    void pageAsked();
    void stopTryingAsked();

private:
    State held;
    QVariantList sourceList;
    QString chosen;
    bool mayChoose = false;
    QVariantList tree;
};

// Makes the type known to QML, which cannot create one.
void registerSessionView();

} // namespace zorv::ui
