#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace zorv::ui {

// A text of the media box, translated in its context "Media".
inline QString mediaText(const char* text)
{
    return QCoreApplication::translate("Media", text);
}

// What Mount says while no image of the list is picked.
inline QString pickFirst()
{
    return mediaText("Pick the image to mount in the list first.");
}

// The texts that are not empty, joined by the separator.
inline QString joinNonEmpty(const QStringList& texts, const QString& separator)
{
    QStringList kept;
    for (const QString& text : texts) {
        if (!text.isEmpty())
            kept << text;
    }
    return kept.join(separator);
}

} // namespace zorv::ui
