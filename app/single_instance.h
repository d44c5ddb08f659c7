#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace zorv::platform {
class FileLock;
}

namespace zorv::ui {

// Keeps one running copy of the program per user in each desktop session. The first copy holds
// a lock file and serves a local socket in the user's runtime folder; a copy started later finds
// the lock held, asks the first copy over the socket to show its windows, and ends. Each end
// believes the other only when the kernel says it runs as the same user. GUI thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Makes the check at once; never throws. runtimeFolder: where the lock and the socket lie
    // (empty: the user's runtime folder).
    explicit SingleInstance(const QString& key, QObject* parent = nullptr, const QString& runtimeFolder = {});
    ~SingleInstance() override;

    bool first() const { return isFirst; }
    bool failed() const { return hasFailed; }
    // Empty unless failed: the sentence for the user.
    QString problem() const;
    // The socket's full path.
    QString serverName() const { return name; }

Q_SIGNALS:
    // Once for each "show" line a later copy of this user sent.
    void askedToShow();

private:
    void serveNext();
    void read(QLocalSocket* socket);
    void askToShow();

    std::unique_ptr<platform::FileLock> lock;
    QLocalServer* server = nullptr;
    QString name;
    QString error;
    bool isFirst = false;
    bool hasFailed = false;
};

} // namespace zorv::ui
