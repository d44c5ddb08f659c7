#pragma once

#include "core/drivers/kvmd/kvmd_live.h"

namespace zorv::core {

// One viewer's live picture and control of a PiKVM: open while attached to its KvmdLive.
class KvmdLive::Handle : public Live {
    Q_OBJECT

public:
    Handle(KvmdLive* live, qint64 countBase);
    ~Handle() override;

    int pointerMode() const override;
    bool isOpen() const override { return !live.isNull(); }
    QString transport() const override;
    QString fallbackReason() const override;
    void decodeFailed() override;
    void shape(Need need) override;
    void askKeyFrame() override;
    void askControl(bool take) override;
    bool hasControl() const override;
    void key(std::uint16_t usage, bool down) override;
    void pointerAt(int x, int y) override;
    void pointerShifted(int dx, int dy) override;
    void button(int button, bool down) override;
    void wheel(int dx, int dy) override;
    void releaseAll() override;
    void close() override;

    // Native pictures received since the handle was made; 0 when not open.
    qint64 pictureCount() const;
    // The native pictures that could not be shown since this handle was given its first one.
    std::uint64_t droppedPictures() const override;
    // A native picture is handed to this handle, the live's count of lost ones being lostNow.
    void noteNativePicture(quint64 lostNow);
    // Whether the viewer closed it.
    bool closedByViewer() const { return shut; }
    // Cut from the live, without a signal.
    void detach() { live = nullptr; }

private:
    KvmdConsoleLine* line() const;

    QPointer<KvmdLive> live;
    qint64 countBase;
    bool shut = false;
    bool counting = false;
    quint64 lostAtStart = 0;
    mutable quint64 lastDropped = 0;  // kept once the handle is let go
};

} // namespace zorv::core
