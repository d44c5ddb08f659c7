#include "core/wall/live.h"

namespace zorv::core {

Live::Live(QObject* parent) : QObject(parent) {}

Live::~Live() = default;

int Live::pointerMode() const { return 3; }
bool Live::isOpen() const { return false; }
QString Live::transport() const { return {}; }
QString Live::fallbackReason() const { return {}; }
void Live::decodeFailed() {}
std::uint64_t Live::droppedPictures() const { return 0; }
Live::Arrivals Live::arrivals() const { return {}; }
bool Live::mayOpenAgain(const QString&) const { return false; }
void Live::shape(Need) {}
void Live::askKeyFrame() {}
void Live::picturesLetGo() { askKeyFrame(); }
void Live::askControl(bool) {}
Live::Owner Live::controlOwner() const { return {}; }
void Live::takeOver(const QString&) {}
void Live::setRelative(bool) {}
bool Live::hasControl() const { return false; }
void Live::key(std::uint16_t, bool) {}
void Live::pointerAt(int, int) {}
void Live::pointerShifted(int, int) {}
void Live::button(int, bool) {}
void Live::wheel(int, int) {}
void Live::releaseAll() {}
void Live::close() {}

OwnLive::~OwnLive() = default;

bool OwnLive::holdsControl() const { return false; }

} // namespace zorv::core
