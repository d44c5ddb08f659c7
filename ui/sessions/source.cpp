#include "ui/sessions/source.h"

namespace zorv::ui {

Source::~Source() = default;

} // namespace zorv::ui
