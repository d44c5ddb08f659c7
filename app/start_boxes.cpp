#include "app/start_boxes.h"

#include "platform/end_signals.h"

#include <QMessageBox>

namespace zorv::ui {

int showStartBox(QMessageBox& box)
{
    bool ended = false;
    platform::EndSignals ending;
    QObject::connect(&ending, &platform::EndSignals::asked, &box, [&box, &ended] {
        ended = true;
        box.reject();
    });
    const int answer = box.exec();
    return ended ? -1 : answer;
}

} // namespace zorv::ui
