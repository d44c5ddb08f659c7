#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <atomic>
#include <mutex>

// What the WebRTC layer's callbacks reported, gathered from its threads for a test to read.
struct RtcRecord {
    struct Packet {
        int track;
        quint16 sequence;
        quint32 ssrc;
        int payloadType;
    };
    struct Message {
        int channel;
        QByteArray bytes;
        bool text;
    };

    std::mutex lock;
    QMap<int, QList<int>> states;    // connection: states in order
    QMap<int, QList<int>> gathering; // connection: gathering states in order
    QList<int> opened;
    QList<int> closed;
    QList<Message> messages;
    QList<Packet> packets;
    QList<int> farChannels;
    std::atomic<int> packetsAfterDelete{0};
    std::atomic<int> deletedTrack{-1};

    static RtcRecord& the();
    void clear();
    // Sets the record's callbacks on a connection, its track (may be -1) and its channels.
    static void listen(int connection, int track, const QList<int>& channels);

    int lastState(int connection);
    bool gatheringComplete(int connection);
    int packetCount();
    QList<Packet> packetsCopy();
    QList<Message> messagesCopy();
};

// The media description the offering side writes for one baseline profile.
extern const char* const videoDescription;
