#include "core/updates/update_source.h"

#include "core/store/settings.h"
#include "core/updates/install_marker.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zorv::core {

Processor buildProcessor()
{
#if defined(Q_PROCESSOR_ARM_64)
    return Processor::arm64;
#else
    return Processor::x64;
#endif
}

UpdateSource thisUpdateSource(const UpdateBuild& build)
{
    UpdateSource source;
    source.build = buildProcessor();
    // A build runs the release of its own processor.
    source.target = source.build;
    source.publicKey = updateFeedKey(build);
    source.runningVersion = QCoreApplication::applicationVersion();
    source.applicationFolder = QCoreApplication::applicationDirPath();
    source.settingsFolder = QFileInfo(Settings::defaultPath()).absolutePath();
    source.packaging = packagingOf(source.applicationFolder);
    source.feed = feedAddress(updateFeedBase(build), source.target, source.packaging);
    source.hosts = updateReleaseHosts(build);
    source.authority = updateAuthority(build);
    return source;
}

} // namespace zorv::core
