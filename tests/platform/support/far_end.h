#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// A far end from tests/peers/ talking JSON lines on its standard input and output, started on
// loopback and stopped with the object: werift's unless a program is given.
class FarEnd {
public:
    struct Program {
        QString path;
        QStringList arguments;
    };

    // role: "answerer" or "offerer"; profile: "baseline" or "main"; keys: "periodic" (a key
    // picture every second) or "once" (only the first picture).
    FarEnd(const QString& role, const QString& profile = QStringLiteral("baseline"),
           const QString& keys = QStringLiteral("periodic"));
    explicit FarEnd(const Program& program);
    ~FarEnd();

    void tell(const QJsonObject& message);
    // The first line holding key that was not taken yet, waiting up to timeoutMs for it;
    // an empty object when none came.
    QJsonObject waitFor(const QString& key, int timeoutMs = 20000);
    // Sets aside the lines holding key that came so far, so waitFor sees only later ones.
    void passOver(const QString& key);
    // How many lines holding key came so far.
    int count(const QString& key);

private:
    void start(const Program& program);
    void readLines();

    QProcess process;
    QList<QJsonObject> lines;
    QList<QJsonObject> taken;
};

// The SDP without its ice-ufrag and ice-pwd lines: a description the library refuses.
QByteArray withoutIceCredentials(const QByteArray& sdp);
