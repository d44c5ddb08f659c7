#include "core/video_diagnostics.h"

#include <QByteArray>
#include <QString>

namespace zorv::core {

// Until the journal's writer exists, nothing is running and every event is lost.
struct VideoDiagnostics::Writer {};
struct VideoDiagnostics::Thread {};

VideoDiagnostics::VideoDiagnostics(const QString&, qint64, std::function<void()>,
                                   std::function<void(const QByteArray&)>)
{
}

VideoDiagnostics::~VideoDiagnostics() = default;

void VideoDiagnostics::record(std::string_view, std::initializer_list<Field>) {}

void VideoDiagnostics::record(std::string_view, const std::vector<Field>&) {}

void VideoDiagnostics::flushBeforeCrash() {}

} // namespace zorv::core
