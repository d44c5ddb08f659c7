#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace zorv::core {

// One image of a listing.
struct MediaImage {
    QString id;   // the name by which changes refer to the image
    QString name; // as shown
    QString where;
    std::optional<std::int64_t> size; // bytes
    bool partial = false; // the part of an unfinished upload
    QString sha256;

    friend bool operator==(const MediaImage&, const MediaImage&) = default;
};

// What is in a machine's drive now.
struct MountedMedia {
    QString drive; // "cd", "flash" or "disk"
    QString image; // the image's key, or a marker for a name that was not read
    QString name;  // as shown
    QString where;
    bool read_only = false;
    std::optional<bool> first; // first in the boot order
    QString by;                // who mounted it
    std::optional<std::int64_t> at; // seconds since 1970
    QString sha256;

    friend bool operator==(const MountedMedia&, const MountedMedia&) = default;
};

// An upload under way.
struct MediaUploading {
    QString name;
    std::int64_t size = 0;
    std::int64_t sent = 0;
    QString by; // who uploads ("this PC" for an upload from here)

    friend bool operator==(const MediaUploading&, const MediaUploading&) = default;
};

// What a media side can do now; a media list carries the same fields under "offers".
struct MediaOffers {
    QStringList drives;   // of "cd", "flash", "disk"
    QStringList boot;     // of "once", "until_unmounted"
    bool restart = false; // a mount may restart the machine
    bool upload = false;  // the place takes uploads
    QString where;        // where the images live: "device", "proxmox", "zorv"
    QStringList writable; // drives that take an image writable
    bool deletes = false; // images of the place's own may be deleted (key "delete")
    bool drops_input = false; // a change may drop keyboard and mouse for a moment

    friend bool operator==(const MediaOffers&, const MediaOffers&) = default;
};

// A machine's virtual media as a place lists them.
struct MediaList {
    QList<MediaImage> images;
    QStringList unseen;   // names the place has and did not list
    int left_out = 0;     // entries not listed
    QStringList notes;
    bool whole = true;    // the image list could be read whole
    std::optional<std::int64_t> free; // bytes free on the storage (with size, or neither)
    std::optional<std::int64_t> size; // bytes of the storage
    std::optional<MountedMedia> mounted;
    MediaOffers offers;
    std::optional<MediaUploading> uploading;
    QString served_from;
    QString machine;
    QString listed;   // the listing's stamp: empty or 32 lower-case hex digits
    QString identity; // filled by the wall of this PC: which device the list came from

    friend bool operator==(const MediaList&, const MediaList&) = default;
};

// What to mount, as the media box asks it.
struct MediaMount {
    QString image;
    QString machine; // the machine's name the confirmation showed
    QString drive;
    bool writable = false;
    QString boot;    // "none", "once" or "until_unmounted"
    bool restart = false;
    QString listed;  // the stamp of the listing the choice was made from

    friend bool operator==(const MediaMount&, const MediaMount&) = default;
};

// The result of a media change.
struct MediaDone {
    QString note;
    std::optional<MountedMedia> mounted;

    friend bool operator==(const MediaDone&, const MediaDone&) = default;
};

// The result of an upload.
struct MediaUploaded {
    QString sha256; // may be empty

    friend bool operator==(const MediaUploaded&, const MediaUploaded&) = default;
};

} // namespace zorv::core
