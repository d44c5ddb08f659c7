#pragma once

#include <QByteArrayView>
#include <QList>

#include <cstddef>

// Looks for bytes in what the process holds in writable private memory: its heap, its threads'
// arenas and stacks and every other anonymous mapping, freed blocks included, so that a secret
// that was let go without being zeroed is found. What it looks for and what it reads lie in a
// mapping of its own, which it leaves out, so that it never finds its own copies; the main
// thread's stack (the test's own) is left out too.
class HeapSearch {
public:
    HeapSearch();
    ~HeapSearch();
    HeapSearch(const HeapSearch&) = delete;
    HeapSearch& operator=(const HeapSearch&) = delete;

    // A text of that prefix and random letters, made in the search's own mapping, so that no
    // copy of it stands anywhere else; answers its number.
    int addRandom(QByteArrayView prefix, int letters);
    // The UTF-16 form (as QString holds it) of the text of that number; answers its number.
    int addUtf16Of(int number);
    // The bytes of that number, where the search keeps them.
    QByteArrayView bytes(int number) const;
    // The places where the bytes of that number stand, outside the search's own mapping.
    QList<const void*> find(int number) const;

private:
    char* area = nullptr;
    std::size_t areaSize = 0;
    std::size_t used = 0;
    QList<std::pair<std::size_t, std::size_t>> needles; // offset into area, length
};
