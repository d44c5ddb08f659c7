// test-needs: display
// The shapes the settings are made of under Qt Quick Test: each QML file under shapes/ makes
// them in a window of the width it needs and measures them.
#include "support/quick_setup.h"

#include <QtQuickTest/quicktest.h>

QUICK_TEST_MAIN_WITH_SETUP(shapes, QuickSetup)

#include "tst_settings_shapes.moc"
