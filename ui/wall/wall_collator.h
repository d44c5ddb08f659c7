#pragma once

class QCollator;

namespace zorv::ui {

// The one collator of the process for machine names and groups: the default locale's (English
// under the C locale), numeric (pc2 before pc10) and case-insensitive. Made on first use; GUI
// thread only.
const QCollator& wallCollator();

} // namespace zorv::ui
