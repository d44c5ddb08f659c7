#pragma once

#include <QByteArrayList>
#include <QProcessEnvironment>

#include <initializer_list>

namespace zorv::platform {

// What every program this process starts is given: the environment the process was started
// with, less the program's own words. Kept once, as the start begins and before the program sets
// anything in its own environment for the libraries it loads (where they keep their caches,
// which helper GStreamer runs, how Qt Quick fills its atlas): those words are for this process
// and the helpers its libraries start for it, never for a browser it opens or a setup program
// it hands over to. `own` names the program's own words, which nothing it starts is given.
// Later calls change nothing.
void keepStartingEnvironment(std::initializer_list<const char*> own);

// The kept environment, "NAME=value" each as the bytes were given and in their order; where
// none was kept (a program that sets nothing for its libraries), the process's own as it is now.
QByteArrayList startingEnvironment();

// The same for a QProcess to start with.
QProcessEnvironment startingProcessEnvironment();

} // namespace zorv::platform
