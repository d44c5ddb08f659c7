#pragma once

#include "core/alerts/screen_watch.h"

// "screens.json": each machine's raised alerts and newest events, carried over a restart.
namespace zorv::core {

// The machines read from the bytes of a watches file, each with only its raised alerts and
// events; empty for anything but a version 1 object. Bad members and events are skipped one
// by one; at most 10000 machines and 20 events a machine are taken.
QHash<QString, ScreenWatch::Screen> readScreenWatches(const QByteArray& bytes);

// The whole file for these machines, compact; machines with nothing raised or said are
// left out.
QByteArray screenWatchesText(const QHash<QString, ScreenWatch::Screen>& screens);

} // namespace zorv::core
