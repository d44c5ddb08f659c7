#pragma once

#include <QObject>
#include <QString>

namespace zorv::ui {

// What a window's Add-a-KVM box shows, and the door its requests go out by. It does no work:
// each call of the screen is checked against the box's state and goes on as a signal ending in
// `Asked`, which the own wall answers through the report-back operations below. One request at
// a time (`busy`); the texts of a request only pass through, and the password's buffer is
// zeroed once the request has been handed on. GUI thread only.
class AddKvmView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool mayKeepBoth READ keepBothOffered NOTIFY changed)
    Q_PROPERTY(QString useInstead READ useInsteadText NOTIFY changed)
    Q_PROPERTY(QString added READ addedText NOTIFY changed)
    Q_PROPERTY(QString certificate READ certificateText NOTIFY changed)
    Q_PROPERTY(int count READ addedCount NOTIFY changed)
public:
    explicit AddKvmView(QObject* parent = nullptr);
    ~AddKvmView() override;

    bool isBusy() const { return busy; }
    QString problemText() const { return problem; }
    bool keepBothOffered() const { return mayKeepBoth; }
    // Offered only beside the refusal that named it.
    QString useInsteadText() const { return problem.isEmpty() ? QString() : useInstead; }
    QString addedText() const { return added; }
    QString certificateText() const { return certificate; }
    int addedCount() const { return count; }
    bool wasClosedWhileAsking() const { return closedWhileAsking; }

    // From the screen.
    Q_INVOKABLE void add(QString address, QString user, QString password, QString group);
    Q_INVOKABLE void addKeepingBoth(QString address, QString user, QString password, QString group);
    Q_INVOKABLE void giveUp();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void closed();

    // From the window maker and the own wall: the box is to close now.
    void close();

    // The own wall's answers.
    void beginAsking();
    void gaveUp();
    void refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress);
    void takeAdded(const QString& said, const QString& digestText);

Q_SIGNALS:
    void changed();
    void closeAsked();
    void addedAsItClosed(QString said, QString certificate);
    // The password's buffer is zeroed as soon as the signal returns: a receiver that needs it
    // later takes it into a wiped buffer of its own.
    void addAsked(const QString& address, const QString& user, const QString& password, const QString& group,
                  bool keepBoth);
    void giveUpAsked();

private:
    void ask(QString& address, QString& user, QString& password, QString& group, bool keepBoth);
    void giveUpAsClosing();

    bool busy = false;
    QString problem;
    bool mayKeepBoth = false;
    QString useInstead;
    QString added;
    QString certificate;
    int count = 0;
    bool closedWhileAsking = false;
};

} // namespace zorv::ui
