#include "ui/wall/wall_collator.h"

#include <QCollator>
#include <QLocale>

namespace zorv::ui {

const QCollator& wallCollator()
{
    static const QCollator collator = [] {
        // Qt compares plainly under the C locale, whatever the numeric mode says; the neutral
        // English rules keep pc2 before pc10 there too.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace zorv::ui
