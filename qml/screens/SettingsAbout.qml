import QtQuick
import Zorv

// The settings' About section: what the About box shows, in the shape of a section.
Section {
    id: section

    // What there is to say of the program (`about` is the section's own sentence).
    required property AboutModel program

    objectName: "settingsAbout"
    name: Words.about
    about: Words.aboutAbout

    AboutBlocks {
        about: section.program
    }
}
