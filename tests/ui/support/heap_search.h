#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Looks for bytes in what a process holds in writable memory, freed blocks included, so that a
// secret that was let go without being zeroed is found. Everything it works with (what it looks
// for, the list of mappings, the pieces it reads and the places it finds) lies in one mapping of
// its own taken when it is made, so that a search allocates nothing: an allocation would reuse
// the very freed blocks a leaked copy lies in. Its own mapping is left out of the search.
//
// In this process it reads the heap and every anonymous mapping (the threads' arenas and stacks;
// not the main thread's stack, the test's own), and each text it is given is planted at once in
// a heap block of its own: a search that does not find that planted copy fails. In another
// process (stopped while it is read) it reads every writable mapping but devices, and the
// caller's control is a copy the process is known to hold.
class HeapSearch {
public:
    HeapSearch();
    ~HeapSearch();
    HeapSearch(const HeapSearch&) = delete;
    HeapSearch& operator=(const HeapSearch&) = delete;

    // A text sought in three forms, each a number of find(): its UTF-16 (as QString holds it),
    // its UTF-8 and its UTF-8 as a JSON string holds it. What is sought of each form is its tail
    // after a stem of up to 16 bytes: the allocator's links in a freed block's first bytes
    // would break a copy at its start, and leave the tail whole.
    struct Canary {
        int utf16 = -1;
        int utf8 = -1;
        int json = -1;
        std::size_t textAt = 0;
        qsizetype textUnits = 0;
        std::size_t stemAt = 0;
        std::size_t stemLength = 0;
    };
    // A text that goes through a JSON reader's decoding: the stem (made 16 bytes long), a
    // non-ASCII letter, a quotation mark, a backslash and random hex letters.
    Canary addCanary(QByteArrayView stem, int letters = 24);
    // A text given (UTF-8 of ASCII and Latin-1 letters, at least 8 bytes), sought from its
    // middle or its 17th byte on in the same forms: a peer's fixed password.
    Canary addKnown(QByteArrayView text);
    // The canary's text, in a string the caller wipes.
    QString textOf(const Canary& canary) const;
    // The canary's text as a JSON string holds it (without the quotation marks), in an array
    // the caller wipes.
    QByteArray jsonOf(const Canary& canary) const;
    // The bytes sought for that number, where the search keeps them.
    QByteArrayView bytes(int number) const;

    struct Found {
        // Why the search could not be made (the process's memory could not be read, or the
        // planted copy was not found); empty when it was.
        QString trouble;
        // The places of the copies, the planted ones left out.
        QList<std::uintptr_t> places;
        bool ok() const { return trouble.isEmpty(); }
    };
    // One reading of the memory of the process (0: this one) for every number given; one
    // answer per number, in order.
    QList<Found> find(const QList<int>& numbers, pid_t pid = 0) const;
    Found find(int number) const { return find(QList<int>{number}).value(0); }

    // The bytes that stand before a place found (to tell whose copy it is); empty when they
    // cannot be read.
    static QByteArray before(std::uintptr_t place, int length, pid_t pid = 0);
    // The copies found that lie outside `own` (the caller's own copy), each told by the 80 bytes
    // before it, percent-encoded, joined by " | "; empty when there are none. Allocates: call
    // it once the search is over.
    static QString copiesBesides(const Found& found, QByteArrayView own, pid_t pid = 0);
    // Where a place found lies, for a report: its address, the mapping that holds it (its
    // range, rights and path, or "anonymous") and its offset into that mapping. Reads the
    // process's list of mappings anew (and allocates): call it once the searches are over.
    static QString whereLies(std::uintptr_t place, pid_t pid = 0);

private:
    int addNeedle(std::size_t offset, std::size_t length);
    Canary addForms(std::size_t utf8Length, std::size_t stemLength);
    // Reads the process's mappings into the list area; an empty answer is a success.
    QString readMaps(pid_t pid, std::size_t& length) const;

    char* area = nullptr;
    std::size_t areaSize = 0;
    std::size_t used = 0;
    struct Needle {
        std::size_t offset;
        std::size_t length;
        char* planted; // a copy in this process's heap, which a search of it must find
    };
    QList<Needle> needles;
};
