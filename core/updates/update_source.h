#pragma once

#include "core/updates/update_addresses.h"
#include "core/updates/update_build.h"
#include "core/updates/update_words.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace zorv::core {

// What a copy updates from and what it knows of itself before it asks.
struct UpdateSource {
    QUrl feed;             // the feed file for this copy; empty when the base address is not one
    QByteArray publicKey;  // the feed's P-256 key, X then Y (64 bytes); empty when the build has none
    QString runningVersion;
    Packaging packaging = Packaging::portable;
    QString applicationFolder;
    QString settingsFolder; // the absolute folder of settings.json
    Processor target = Processor::x64;
    Processor build = Processor::x64;
    ReleaseHosts hosts; // the one redirect a package download may follow
    QByteArray authority; // DER of the one authority trusted in place of the system's; empty: the system's
};

// The processor this build runs as.
Processor buildProcessor();

// The running copy's source, from the build's update settings, the executable's folder and
// version, and the default settings path. Cannot fail: what it cannot establish stays empty,
// and such a copy never checks.
UpdateSource thisUpdateSource(const UpdateBuild& build);

} // namespace zorv::core
