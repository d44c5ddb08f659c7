#pragma once

#include <QObject>

namespace zorv::ui {

// A window's machine details box. The large view opens and closes it; what it shows is given
// by the merged wall.
class DetailsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool opened READ opened WRITE setOpened NOTIFY changed)

public:
    explicit DetailsView(QObject* parent = nullptr);

    bool opened() const;
    void setOpened(bool opened);

Q_SIGNALS:
    void changed();

private:
    bool opened_ = false;
};

} // namespace zorv::ui
