#include "ui/sessions/pc_source.h"

#include "core/localwall/local_wall.h"
#include "core/wall/wall_feed.h"

namespace zorv::ui {

PcSource::PcSource(core::LocalWall* wall, int interval, QObject* parent)
    : Source(parent), local(wall), ownFeed(std::make_unique<core::WallFeed>(*wall, interval))
{
    Q_ASSERT(wall);
    connect(local, &core::LocalWall::changed, this, &PcSource::wallChanged);
    connect(local, &core::LocalWall::cameToSomething, this, &PcSource::somethingCame);
}

PcSource::~PcSource() = default;

void PcSource::enter()
{
    if (open)
        return;
    open = true;
    core::Account account;
    account.id = QStringLiteral("this-pc");
    account.role = QStringLiteral("admin");
    Q_EMIT entered(account);
}

void PcSource::leave()
{
    if (!open)
        return;
    open = false;
    ++count;
    Q_EMIT left();
    Q_EMIT emptied();
}

bool PcSource::allEncrypted() const
{
    const auto& kvms = local->kvms();
    return std::none_of(kvms.cbegin(), kvms.cend(), [](const core::OwnKvm& kvm) { return kvm.inTheClear(); });
}

QString PcSource::key() const
{
    return QStringLiteral("pc");
}

core::WallSource& PcSource::wall()
{
    return *local;
}

core::MediaPlace* PcSource::media()
{
    return local;
}

core::ScreenWatch* PcSource::screenWatch()
{
    return &local->screenWatch();
}

bool PcSource::inUse() const
{
    return open || (watched && ownFeed->following());
}

void PcSource::wallChanged()
{
    if (!inUse())
        return;
    ownFeed->askBoth();
    ownFeed->retrySoon();
    Q_EMIT kvmsChanged();
}

void PcSource::somethingCame()
{
    if (inUse())
        ownFeed->askStatusNow();
}

} // namespace zorv::ui
