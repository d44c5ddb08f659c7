#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>

// A werift far end from tests/peers/werift, started on loopback and stopped with the object.
class FarEnd {
public:
    // role: "answerer" or "offerer"; profile: "baseline" or "main"; keys: "periodic" (a key
    // picture every second) or "once" (only the first picture).
    FarEnd(const QString& role, const QString& profile = QStringLiteral("baseline"),
           const QString& keys = QStringLiteral("periodic"));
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
    void readLines();

    QProcess process;
    QList<QJsonObject> lines;
    QList<QJsonObject> taken;
};
