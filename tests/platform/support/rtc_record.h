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
    QMap<int, int> sizeWhenGathered; // connection: localDescription size read in the callback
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
    // Whether gathering completed; the callback then read the local description's size.
    bool gatheringComplete(int connection);
    int packetCount();
    int openedCount();
    int farChannelCount();
    QList<Packet> packetsCopy();
    QList<Message> messagesCopy();
};

// The media description the offering side writes for one baseline profile.
extern const char* const videoDescription;

// The connection's local description as text; empty when there is none.
QByteArray localText(int connection);
// The SDP without its candidate lines (CR LF ended), which go to candidates.
QByteArray withoutCandidates(const QByteArray& sdp, QList<QByteArray>& candidates);
// Whether no sequence number is missing or out of order.
bool consecutive(const QList<RtcRecord::Packet>& packets);
// The receive buffer the kernel gives this process's UDP socket bound to that local port
// (SO_RCVBUF, twice what was asked); -1 when no such socket is open.
int receiveBufferOfPort(int port);
// The port of the first UDP candidate of an SDP text; 0 when there is none.
int firstCandidatePort(const QByteArray& sdp);
