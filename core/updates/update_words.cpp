#include "core/updates/update_words.h"

namespace zorv::core {

QString packagingWord(Packaging packaging)
{
    switch (packaging) {
    case Packaging::portable:
        return QStringLiteral("portable");
    case Packaging::setup:
        return QStringLiteral("setup");
    }
    return {};
}

QString processorWord(Processor processor)
{
    return processor == Processor::arm64 ? QStringLiteral("arm64") : QStringLiteral("x64");
}

QString platformWord(Processor target, Packaging packaging)
{
    return QStringLiteral("linux-") + processorWord(target) + QLatin1Char('-') + packagingWord(packaging);
}

QString packageEnding(Packaging packaging)
{
    switch (packaging) {
    case Packaging::portable:
        return QStringLiteral(".tar.gz");
    case Packaging::setup:
        return QStringLiteral("-setup.tar.gz");
    }
    return {};
}

QString packageFileName(Packaging packaging)
{
    return QStringLiteral("zorv") + packageEnding(packaging);
}

QString feedFileName(Processor target, Packaging packaging)
{
    return QStringLiteral("stable-") + platformWord(target, packaging) + QStringLiteral(".json");
}

} // namespace zorv::core
