#pragma once

#include "core/support/scripted_wall_source.h"
#include "core/wall/wall_feed.h"
#include "ui/sessions/source.h"

#include <memory>

namespace zorv::test {

// A wall source whose wall answers only when the test says so, and whose orders are kept.
class ArrangedWallSource : public ScriptedWallSource {
public:
    struct OrderAsk {
        QList<QString> order;
        Answer<QList<QString>> answer;
    };
    QList<OrderAsk> orders;
    QStringList marksForgotten;

    void arrange(const QList<QString>& order, Answer<QList<QString>> answer) override
    {
        orders.append({order, std::move(answer)});
    }
    void forgetMark(const QString& id) override { marksForgotten.append(id); }
};

// A source of the merged wall under a chosen key, signed in and out by the test, with a real
// feed over a scripted wall.
class ScriptedSource : public ui::Source {
public:
    explicit ScriptedSource(const QString& key, QObject* parent = nullptr)
        : ui::Source(parent)
        , ownKey(key)
        , ownFeed(std::make_unique<core::WallFeed>(scripted, 1000))
    {
    }

    // Signs in with the account and starts the feed; the wall comes with deliver().
    void enter(const core::Account& account = adminAccount())
    {
        open = true;
        Q_EMIT entered(account);
        ownFeed->start();
    }
    void leave()
    {
        open = false;
        ++count;
        ownFeed->stop();
        Q_EMIT left();
        Q_EMIT emptied();
    }
    // Answers the feed's asks of the wall and of the statuses.
    void deliver(const QStringList& ids, int live = 2)
    {
        core::Wall wall = ArrangedWallSource::wallOf(ids);
        wall.live = live;
        while (!scripted.walls.isEmpty())
            scripted.answerWall(wall);
        while (!scripted.statuses.isEmpty())
            scripted.answerStatus(ArrangedWallSource::statusesOf(ids));
    }
    void deliverStatuses(const QHash<QString, core::Status>& statuses)
    {
        if (scripted.statuses.isEmpty())
            ownFeed->askStatusNow();
        while (!scripted.statuses.isEmpty())
            scripted.answerStatus(statuses);
    }

    static core::Account adminAccount()
    {
        core::Account account;
        account.id = QStringLiteral("1");
        account.name = QStringLiteral("ann");
        account.role = QStringLiteral("admin");
        return account;
    }

    QString key() const override { return ownKey; }
    core::WallSource& wall() override { return scripted; }
    core::ServerClient* server() override { return client; }
    core::MediaPlace* media() override { return nullptr; }
    core::ScreenWatch* screenWatch() override { return nullptr; }
    core::WallFeed& feed() override { return *ownFeed; }
    bool hasWall() const override { return open; }
    bool lostContact() const override { return false; }
    bool inContact() const override { return open; }
    bool manages() const override { return true; }
    quint64 generation() const override { return count; }
    void tick() override { ++ticks; }

    ArrangedWallSource scripted;
    int ticks = 0;
    // Set to make the source a server's (its details come from this client); not owned.
    core::ServerClient* client = nullptr;

private:
    QString ownKey;
    std::unique_ptr<core::WallFeed> ownFeed;
    bool open = false;
    quint64 count = 0;
};

} // namespace zorv::test
