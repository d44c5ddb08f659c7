#include "ui/details_view.h"

namespace zorv::ui {

DetailsView::DetailsView(QObject* parent)
    : QObject(parent)
{
}

bool DetailsView::opened() const
{
    return opened_;
}

void DetailsView::setOpened(bool opened)
{
    if (opened == opened_)
        return;
    opened_ = opened;
    Q_EMIT changed();
}

} // namespace zorv::ui
