#include "platform/rtc/rtc.h"

#include "base/thread_handover.h"
#include "platform/rtc/rtc_media.h"
#include "platform/rtc/rtc_receive_buffer.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video-event.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>

namespace zorv::platform::rtc {

namespace {

using base::handOver;
using base::takeOver;

// The jitter buffer inside webrtcbin holds packets this long at most to put them in order.
// In-order packets pass at once whatever the latency; a gap holds the packets behind it up to
// the latency, which at webrtcbin's default of 200 ms shows as pictures late by a large part
// of that (see bench_rtc_latency), while 0 would take every reordered packet for a lost one.
// Where the far end cannot send lost packets again, the program handles losses itself (it
// asks for a key frame), so a short wait is enough: on a LAN reordering spans a burst, well
// under one frame period.
constexpr guint jitterLatencyMs = 20;
// How far behind the newest packet a packet may still come and be taken, in the time the
// packets take to arrive: the RTP session and the jitter buffer throw away a packet further
// behind as belonging to a restarted stream (default 2 s). Their estimate of the packet rate
// starts near nothing (a picture's packets share one timestamp), so at 2 s that is 10 packets
// for the first pictures, and a packet sent again for the first key picture comes behind all
// the rest of that picture and the next (dozens of packets): the jitter buffer put it aside
// as the start of a new stream, threw it away with the next packet in order, and did the same
// with every copy asked for after it, so the stream waited for the next key picture. Set on
// the connection's RTP bin, which gives it to the session and the jitter buffers it makes
// (a jitter buffer's own setting, made as it is added, is overwritten by the bin's).
constexpr guint lateWindowMs = 60000;
// Where it can (NACK agreed), the wait leaves room for the request, the packet sent again and,
// should either be lost, one more round on a path of up to about 60 ms round trip; a packet
// still missing then is given up and the key-frame request takes over. Only pictures behind a
// gap wait; on a LAN the packet comes back within milliseconds.
constexpr guint nackLatencyMs = 200;

enum class Kind { Connection, Track, Channel, FarTrack };

struct Object {
    Kind kind;
    int id = -1;
    int connection = -1;

    // Held while a callback of this object runs, and by the calls that change or drop them.
    std::recursive_mutex calls;
    bool gone = false;
    StateCall stateCall = nullptr;
    GatheringCall gatheringCall = nullptr;
    FarTrackCall farTrackCall = nullptr;
    FarChannelCall farChannelCall = nullptr;
    OpenCall openCall = nullptr;
    ClosedCall closedCall = nullptr;
    MessageCall messageCall = nullptr;

    // Connection
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    uint64_t mostMessageBytes = 65536;
    int lastState = ConnectionNew;
    int lastGathering = GatheringNew;
    bool playing = false;
    bool repairWeighed = false;
    bool repairLeftOut = false;
    std::atomic<int> state{ConnectionNew};

    // Track
    MediaDescription media;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    GstPad* pad = nullptr; // webrtcbin's source pad of the track, once it exists

    // Channel
    GstWebRTCDataChannel* channel = nullptr;

    ~Object()
    {
        if (pad)
            gst_object_unref(pad);
        if (transceiver)
            gst_object_unref(transceiver);
        if (channel)
            g_object_unref(channel);
    }
};

using ObjectPtr = std::shared_ptr<Object>;

// The process's layer: the id table and the event thread. It lives until the process ends.
struct Layer {
    std::mutex lock;
    std::map<int, ObjectPtr> objects;
    int nextId = 1;
    GMainContext* context = nullptr;

    Layer()
    {
        gst_init(nullptr, nullptr);
        context = g_main_context_new();
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_thread_unref(g_thread_new("zorv-rtc", [](gpointer data) -> gpointer {
            auto* l = static_cast<GMainLoop*>(data);
            g_main_context_push_thread_default(g_main_loop_get_context(l));
            g_main_loop_run(l);
            return nullptr;
        }, loop));
    }
};

Layer& layer()
{
    static Layer* l = new Layer;
    return *l;
}

int enter(const ObjectPtr& o)
{
    Layer& l = layer();
    std::lock_guard g(l.lock);
    o->id = l.nextId++;
    if (l.nextId <= 0)
        l.nextId = 1;
    l.objects[o->id] = o;
    return o->id;
}

ObjectPtr find(int id)
{
    Layer& l = layer();
    std::lock_guard g(l.lock);
    auto it = l.objects.find(id);
    return it == l.objects.end() ? nullptr : it->second;
}

ObjectPtr find(int id, Kind kind)
{
    auto o = find(id);
    return o && o->kind == kind ? o : nullptr;
}

ObjectPtr forget(int id)
{
    Layer& l = layer();
    std::lock_guard g(l.lock);
    auto it = l.objects.find(id);
    if (it == l.objects.end())
        return nullptr;
    ObjectPtr o = it->second;
    l.objects.erase(it);
    return o;
}

// Runs work on the layer's event thread, later (never inside the caller).
void post(std::function<void()> work)
{
    GSource* source = g_idle_source_new();
    auto* call = new std::function<void()>(std::move(work));
    handOver(call);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            takeOver(data);
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        call,
        [](gpointer data) {
            takeOver(data);
            delete static_cast<std::function<void()>*>(data);
        });
    g_source_attach(source, layer().context);
    g_source_unref(source);
}

// Calls f(object) under the object's call lock unless the object was deleted.
template <class F>
void callOn(int id, F f)
{
    ObjectPtr o = find(id);
    if (!o)
        return;
    std::lock_guard g(o->calls);
    if (!o->gone)
        f(*o);
}

// Sets one callback of an object whose kind is one of kinds.
template <class Call>
int setCall(int id, std::initializer_list<Kind> kinds, Call Object::*field, Call call)
{
    ObjectPtr o = find(id);
    bool kindFits = false;
    for (Kind k : kinds)
        kindFits = kindFits || (o && o->kind == k);
    if (!kindFits)
        return -1;
    std::lock_guard g(o->calls);
    if (o->gone)
        return -1;
    (*o).*field = call;
    return 0;
}

// Drops every callback of the object; a callback running on another thread ends first.
void silence(const ObjectPtr& o)
{
    std::lock_guard g(o->calls);
    o->gone = true;
}

gpointer idData(int id) { return GINT_TO_POINTER(id); }
int dataId(gpointer data) { return GPOINTER_TO_INT(data); }

// --- connection events (webrtcbin's threads: handed to the event thread) ---

void stateChanged(GObject*, GParamSpec*, gpointer data)
{
    int id = dataId(data);
    post([id] {
        ObjectPtr o = find(id, Kind::Connection);
        if (!o)
            return;
        GstWebRTCPeerConnectionState s;
        g_object_get(o->webrtc, "connection-state", &s, nullptr);
        o->state = int(s);
        callOn(id, [&](Object& c) {
            if (c.lastState == int(s))
                return;
            c.lastState = int(s);
            if (c.stateCall)
                c.stateCall(id, int(s));
        });
    });
}

void gatheringChanged(GObject*, GParamSpec*, gpointer data)
{
    int id = dataId(data);
    post([id] {
        ObjectPtr o = find(id, Kind::Connection);
        if (!o)
            return;
        GstWebRTCICEGatheringState s;
        g_object_get(o->webrtc, "ice-gathering-state", &s, nullptr);
        callOn(id, [&](Object& c) {
            if (c.lastGathering == int(s))
                return;
            c.lastGathering = int(s);
            if (c.gatheringCall)
                c.gatheringCall(id, int(s));
        });
    });
}

void handOn(int track, GstBuffer* buffer)
{
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    callOn(track, [&](Object& t) {
        if (t.messageCall && map.size > 0 && map.size <= G_MAXINT)
            t.messageCall(t.id, reinterpret_cast<const char*>(map.data), int(map.size));
    });
    gst_buffer_unmap(buffer, &map);
}

// Each packet of a track is handed on where the streaming thread pushes it out of webrtcbin,
// and goes no further: a sink would only take it through its own steps and locks to give it
// back to the same thread.
GstPadProbeReturn packetCame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const int track = dataId(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        handOn(track, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            handOn(track, gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_DROP;
}

// A received track's pad: its packets are taken as they leave it (above). The pad goes to the
// first track of the connection that has none yet; any other is the far end's own and is
// thrown away.
void padAdded(GstElement* webrtc, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    int connection = dataId(data);
    if (!find(connection, Kind::Connection))
        return;
    ObjectPtr track;
    {
        Layer& l = layer();
        std::lock_guard g(l.lock);
        for (auto& [id, o] : l.objects)
            if (o->kind == Kind::Track && o->connection == connection && !o->pad) {
                track = o;
                break;
            }
    }
    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (!pipeline)
        return;
    // Its events end in a sink; its packets are taken before they reach it.
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    if (track)
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), packetCame,
                          idData(track->id), nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_object_unref(pipeline);

    if (track) {
        std::lock_guard g(track->calls);
        track->pad = GST_PAD(gst_object_ref(pad));
        return;
    }
    auto far = std::make_shared<Object>();
    far->kind = Kind::FarTrack;
    far->connection = connection;
    int farId = enter(far);
    post([connection, farId] {
        callOn(connection, [&](Object& c) {
            if (c.farTrackCall)
                c.farTrackCall(connection, farId);
        });
    });
}

// --- data channels ---

void channelOpened(GstWebRTCDataChannel*, gpointer data)
{
    int id = dataId(data);
    post([id] {
        callOn(id, [&](Object& c) {
            if (c.openCall)
                c.openCall(id);
        });
    });
}

void channelClosed(GstWebRTCDataChannel*, gpointer data)
{
    int id = dataId(data);
    post([id] {
        callOn(id, [&](Object& c) {
            if (c.closedCall)
                c.closedCall(id);
        });
    });
}

void deliver(int id, std::string bytes, bool text)
{
    post([id, bytes = std::move(bytes), text] {
        callOn(id, [&](Object& c) {
            if (!c.messageCall)
                return;
            if (text)
                c.messageCall(id, bytes.c_str(), -int(bytes.size()) - 1);
            else
                c.messageCall(id, bytes.data(), int(bytes.size()));
        });
    });
}

void textCame(GstWebRTCDataChannel*, const gchar* text, gpointer data)
{
    if (text)
        deliver(dataId(data), std::string(text), true);
}

void bytesCame(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
{
    gsize size = 0;
    const auto* p = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    deliver(dataId(data), std::string(p ? p : "", size), false);
}

int enterChannel(int connection, GstWebRTCDataChannel* channel)
{
    auto o = std::make_shared<Object>();
    o->kind = Kind::Channel;
    o->connection = connection;
    o->channel = channel;
    int id = enter(o);
    g_signal_connect(channel, "on-open", G_CALLBACK(channelOpened), idData(id));
    g_signal_connect(channel, "on-close", G_CALLBACK(channelClosed), idData(id));
    g_signal_connect(channel, "on-message-string", G_CALLBACK(textCame), idData(id));
    g_signal_connect(channel, "on-message-data", G_CALLBACK(bytesCame), idData(id));
    return id;
}

void farChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    int connection = dataId(data);
    int id = enterChannel(connection, GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
    post([connection, id] {
        callOn(connection, [&](Object& c) {
            if (c.farChannelCall)
                c.farChannelCall(connection, id);
        });
    });
}

// --- descriptions ---

// Emits one of webrtcbin's description signals with a promise and waits for its reply, which
// webrtcbin gives on its own thread. Answers the reply (null when there is none); a reply
// that holds an "error" is a refusal, and so is a promise that was interrupted or expired.
GstStructure* askAndWait(GstElement* webrtc, const char* signal, gpointer argument)
{
    GstPromise* promise = gst_promise_new();
    if (argument)
        g_signal_emit_by_name(webrtc, signal, argument, promise);
    else
        g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    GstStructure* reply = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(promise))
        reply = gst_structure_copy(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    return reply;
}

bool refused(const GstStructure* reply)
{
    return reply && gst_structure_has_field(reply, "error");
}

// Sets a description as local or remote; false when webrtcbin refuses it.
bool setDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* description)
{
    GstStructure* reply = askAndWait(webrtc, signal, description);
    const bool taken = !refused(reply);
    if (reply)
        gst_structure_free(reply);
    return taken;
}

// Makes the offer or the answer and sets it as the local description; false when webrtcbin
// cannot make it or refuses it.
bool makeLocalDescription(int connection, GstElement* webrtc, DescriptionKind kind)
{
    const bool offer = kind == DescriptionKind::Offer;
    GstStructure* reply = askAndWait(webrtc, offer ? "create-offer" : "create-answer", nullptr);
    GstWebRTCSessionDescription* description = nullptr;
    if (reply && !refused(reply))
        gst_structure_get(reply, offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                          nullptr);
    if (reply)
        gst_structure_free(reply);
    if (!description)
        return false;
    {
        Layer& l = layer();
        std::lock_guard g(l.lock);
        for (auto& [id, o] : l.objects)
            if (o->kind == Kind::Track && o->connection == connection) {
                writeVideoSection(description->sdp, o->media);
                break;
            }
    }
    if (offer)
        offerDataSectionOpenly(description->sdp);
    else
        answerAsDtlsServer(description->sdp);
    const bool taken = setDescription(webrtc, "set-local-description", description);
    gst_webrtc_session_description_free(description);
    return taken;
}

void play(Object& c)
{
    if (!c.playing) {
        c.playing = true;
        gst_element_set_state(c.pipeline, GST_STATE_PLAYING);
    }
}

// ICE chose the socket that carries the media: it gets a receive buffer that holds a burst
// of key pictures (the agent's own thread).
void mediaSocketChosen(NiceAgent* agent, guint stream, guint component, gpointer, gpointer, gpointer)
{
    if (GSocket* socket = nice_agent_get_selected_socket(agent, stream, component)) {
        widenReceiveBuffer(g_socket_get_fd(socket), mediaReceiveBufferBytes);
        g_object_unref(socket);
    }
}

// The RTP session and jitter buffers made inside a connection's pipeline (on the streaming
// thread that makes them) are set up for asking lost packets again.
void elementMade(GstBin*, GstBin*, GstElement* element, gpointer)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    const char* name = factory ? GST_OBJECT_NAME(factory) : "";
    if (g_strcmp0(name, "rtpsession") == 0) {
        // A NACK goes in an early RTCP packet, and an early packet may follow the last one
        // only after the regular interval, which the session works out from its RTCP
        // bandwidth (about 200 ms at the default 5% of the stream): a second loss within that
        // time would wait past its deadline. 50 kB/s each way (only spent on losses: regular
        // reports stay about a second apart) lets the NACKs go at once; regular reports a
        // second apart rather than five let the first NACKs go right at the stream's start.
        g_object_set(element, "rtcp-rr-bandwidth", 50000, "rtcp-rs-bandwidth", 50000, "rtcp-min-interval",
                     guint64(GST_SECOND), nullptr);
    } else if (g_strcmp0(name, "rtpjitterbuffer") == 0) {
        // A jitter buffer that asks for lost packets would by default also ask for the packet
        // it expects next as soon as that is late by half a packet's spacing; a video sender
        // sends a picture's packets at once and then nothing until the next picture, so that
        // would ask for every picture's first packet before it was sent, and the requests for
        // really lost packets would wait behind them. Only a gap in the sequence is asked for.
        // And it would hold the first packets for the whole latency before letting any go,
        // then hand over that many pictures at once; it starts at once instead.
        g_object_set(element, "rtx-next-seqnum", FALSE, "faststart-min-packets", 1u, nullptr);
    }
}

// Once, before the first description: where no track of the connection takes a repair stream,
// none is negotiated and none comes, yet webrtcbin would put a retransmission receiver and a
// redundancy decoder in every packet's way, a FEC decoder behind each stream, and keep every
// packet for that decoder's use. The RTP bin is then made without them: webrtcbin's handlers of
// the bin's requests for them are held back, so the bin links its session straight through, and
// the packet store keeps nothing (its size is set where the jitter buffer's wait is). Lost
// packets are still asked for: the RTP session itself turns the jitter buffer's requests into
// NACK.
void leaveOutRepair(Object& c)
{
    if (c.repairWeighed)
        return;
    c.repairWeighed = true;
    {
        Layer& l = layer();
        std::lock_guard g(l.lock);
        for (auto& [id, o] : l.objects)
            if (o->kind == Kind::Track && o->connection == c.id && namesRepair(o->media))
                return;
    }
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(c.webrtc), "rtpbin");
    if (!rtpbin)
        return;
    guint held = 0;
    for (const char* request : {"request-aux-receiver", "request-fec-decoder-full", "new-storage"})
        held += g_signal_handlers_block_matched(rtpbin, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                                g_signal_lookup(request, G_OBJECT_TYPE(rtpbin)), 0, nullptr, nullptr,
                                                c.webrtc);
    gst_object_unref(rtpbin);
    c.repairLeftOut = held > 0;
}

// webrtcbin sizes the packet store after the jitter buffer's wait whenever that is set.
void keepNoPackets(Object& c)
{
    if (!c.repairLeftOut)
        return;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(c.webrtc), "rtpbin");
    if (!rtpbin)
        return;
    GstElement* storage = nullptr;
    g_signal_emit_by_name(rtpbin, "get-storage", 0u, &storage);
    if (storage) {
        g_object_set(storage, "size-time", guint64(0), nullptr);
        gst_object_unref(storage);
    }
    gst_object_unref(rtpbin);
}

// Before the far end's description is taken: NACK on the connection's track where both sides
// agreed to it, and the jitter buffer's wait to match.
void agreeNack(Object& c, const GstSDPMessage* far)
{
    bool nack = false;
    {
        Layer& l = layer();
        std::lock_guard g(l.lock);
        for (auto& [id, o] : l.objects)
            if (o->kind == Kind::Track && o->connection == c.id && nackAgreed(far, o->media)) {
                g_object_set(o->transceiver, "do-nack", TRUE, nullptr);
                nack = true;
            }
    }
    g_object_set(c.webrtc, "latency", nack ? nackLatencyMs : jitterLatencyMs, nullptr);
    keepNoPackets(c);
}

void takeDown(GstElement* pipeline)
{
    post([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
}

} // namespace

int makeConnection(const ConnectionSetup& setup)
{
    layer();
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc)
        return -1;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 jitterLatencyMs, nullptr);
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
        g_object_set(rtpbin, "max-misorder-time", lateWindowMs, nullptr);
        gst_object_unref(rtpbin);
    }

    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    NiceAgent* agent = nullptr;
    if (ice)
        g_object_get(ice, "agent", &agent, nullptr);
    if (!agent) {
        if (ice)
            g_object_unref(ice);
        gst_object_unref(pipeline);
        return -1;
    }
    for (const char* off : {"upnp", "ice-tcp"})
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), off))
            g_object_set(agent, off, FALSE, nullptr);
    g_signal_connect(agent, "new-selected-pair-full", G_CALLBACK(mediaSocketChosen), nullptr);
    bool addressesGood = true;
    for (const auto& text : setup.addresses) {
        NiceAddress address;
        nice_address_init(&address);
        addressesGood = addressesGood && nice_address_set_from_string(&address, text.c_str())
                        && nice_agent_add_local_address(agent, &address);
    }
    g_object_unref(agent);
    g_object_unref(ice);
    if (!addressesGood) {
        gst_object_unref(pipeline);
        return -1;
    }

    auto o = std::make_shared<Object>();
    o->kind = Kind::Connection;
    o->pipeline = pipeline;
    o->webrtc = webrtc;
    if (setup.mostMessageBytes > 0)
        o->mostMessageBytes = setup.mostMessageBytes;
    int id = enter(o);
    g_signal_connect(webrtc, "notify::connection-state", G_CALLBACK(stateChanged), idData(id));
    g_signal_connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(gatheringChanged),
                     idData(id));
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(padAdded), idData(id));
    g_signal_connect(webrtc, "on-data-channel", G_CALLBACK(farChannel), idData(id));
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(elementMade), nullptr);
    if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        deleteConnection(id);
        return -1;
    }
    return id;
}

int deleteConnection(int connection)
{
    ObjectPtr c = find(connection, Kind::Connection);
    if (!c)
        return -1;
    std::vector<ObjectPtr> parts;
    {
        Layer& l = layer();
        std::lock_guard g(l.lock);
        for (auto it = l.objects.begin(); it != l.objects.end();) {
            if (it->second->connection == connection) {
                parts.push_back(it->second);
                it = l.objects.erase(it);
            } else {
                ++it;
            }
        }
        l.objects.erase(connection);
    }
    silence(c);
    for (auto& p : parts)
        silence(p);
    g_signal_handlers_disconnect_by_data(c->webrtc, idData(connection));
    for (auto& p : parts)
        if (p->channel)
            g_signal_handlers_disconnect_by_data(p->channel, idData(p->id));
    takeDown(c->pipeline);
    c->pipeline = nullptr;
    return 0;
}

int onStateChange(int connection, StateCall call)
{
    return setCall(connection, {Kind::Connection}, &Object::stateCall, call);
}

int onGatheringChange(int connection, GatheringCall call)
{
    return setCall(connection, {Kind::Connection}, &Object::gatheringCall, call);
}

int onFarTrack(int connection, FarTrackCall call)
{
    return setCall(connection, {Kind::Connection}, &Object::farTrackCall, call);
}

int onFarChannel(int connection, FarChannelCall call)
{
    return setCall(connection, {Kind::Connection}, &Object::farChannelCall, call);
}

int addTrack(int connection, const char* mediaDescription)
{
    ObjectPtr c = find(connection, Kind::Connection);
    MediaDescription media;
    if (!c || !mediaDescription || !readMediaDescription(mediaDescription, media))
        return -1;
    GstCaps* caps = mediaCaps(media);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(c->webrtc, "add-transceiver",
                          GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
    gst_caps_unref(caps);
    if (!transceiver)
        return -1;
    auto t = std::make_shared<Object>();
    t->kind = Kind::Track;
    t->connection = connection;
    t->media = std::move(media);
    t->transceiver = transceiver;
    return enter(t);
}

int keepReceiverReports(int track)
{
    return find(track, Kind::Track) ? 0 : -1;
}

int deleteTrack(int track)
{
    ObjectPtr t = find(track);
    if (!t || (t->kind != Kind::Track && t->kind != Kind::FarTrack))
        return -1;
    forget(track);
    silence(t);
    return 0;
}

int askKeyFrame(int track)
{
    ObjectPtr t = find(track, Kind::Track);
    if (!t)
        return -1;
    GstPad* pad = nullptr;
    {
        std::lock_guard g(t->calls);
        if (t->pad)
            pad = GST_PAD(gst_object_ref(t->pad));
    }
    if (!pad)
        return -1;
    GstEvent* event = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0);
    bool sent = gst_pad_send_event(pad, event);
    gst_object_unref(pad);
    return sent ? 0 : -1;
}

int addChannel(int connection, const char* label)
{
    ObjectPtr c = find(connection, Kind::Connection);
    if (!c || !label)
        return -1;
    GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(c->webrtc, "create-data-channel", label, options, &channel);
    gst_structure_free(options);
    if (!channel)
        return -1;
    return enterChannel(connection, channel);
}

int deleteChannel(int channel)
{
    if (!find(channel, Kind::Channel))
        return -1;
    ObjectPtr o = forget(channel);
    if (!o)
        return -1;
    silence(o);
    g_signal_handlers_disconnect_by_data(o->channel, idData(channel));
    GstWebRTCDataChannel* dc = GST_WEBRTC_DATA_CHANNEL(g_object_ref(o->channel));
    post([dc] {
        gst_webrtc_data_channel_close(dc);
        g_object_unref(dc);
    });
    return 0;
}

int onOpen(int channel, OpenCall call)
{
    return setCall(channel, {Kind::Channel}, &Object::openCall, call);
}

int onClosed(int channel, ClosedCall call)
{
    return setCall(channel, {Kind::Channel}, &Object::closedCall, call);
}

int send(int channel, const char* data, int size)
{
    ObjectPtr o = find(channel, Kind::Channel);
    ObjectPtr c = o ? find(o->connection, Kind::Connection) : nullptr;
    if (!o || !c || !data || !isOpen(channel))
        return -1;
    GError* error = nullptr;
    gboolean sent;
    if (size < 0) {
        if (std::strlen(data) > c->mostMessageBytes)
            return -1;
        sent = gst_webrtc_data_channel_send_string_full(o->channel, data, &error);
    } else {
        if (uint64_t(size) > c->mostMessageBytes)
            return -1;
        GBytes* bytes = g_bytes_new(data, size);
        sent = gst_webrtc_data_channel_send_data_full(o->channel, bytes, &error);
        g_bytes_unref(bytes);
    }
    if (error)
        g_error_free(error);
    return sent ? 0 : -1;
}

int bufferedAmount(int channel)
{
    ObjectPtr o = find(channel, Kind::Channel);
    if (!o)
        return -1;
    guint64 amount = 0;
    g_object_get(o->channel, "buffered-amount", &amount, nullptr);
    return amount > guint64(G_MAXINT) ? G_MAXINT : int(amount);
}

int onMessage(int id, MessageCall call)
{
    return setCall(id, {Kind::Track, Kind::Channel}, &Object::messageCall, call);
}

bool isOpen(int id)
{
    ObjectPtr o = find(id);
    if (!o)
        return false;
    if (o->kind == Kind::Channel) {
        GstWebRTCDataChannelState state;
        g_object_get(o->channel, "ready-state", &state, nullptr);
        return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
    }
    if (o->kind == Kind::Track) {
        ObjectPtr c = find(o->connection, Kind::Connection);
        return c && c->state == ConnectionConnected;
    }
    return false;
}

int startLocalDescription(int connection, DescriptionKind kind)
{
    ObjectPtr c = find(connection, Kind::Connection);
    if (!c)
        return -1;
    {
        std::lock_guard g(c->calls);
        leaveOutRepair(*c);
        play(*c);
    }
    return makeLocalDescription(connection, c->webrtc, kind) ? 0 : -1;
}

int localDescription(int connection, char* buffer, int size)
{
    ObjectPtr c = find(connection, Kind::Connection);
    if (!c)
        return -1;
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(c->webrtc, "local-description", &description, nullptr);
    if (!description)
        return -1;
    gchar* text = gst_sdp_message_as_text(description->sdp);
    gst_webrtc_session_description_free(description);
    size_t needed = std::strlen(text) + 1;
    int answer = -1;
    if (needed <= size_t(G_MAXINT)) {
        if (!buffer) {
            answer = int(needed);
        } else if (size >= 0 && size_t(size) >= needed) {
            std::memcpy(buffer, text, needed);
            answer = int(needed);
        }
    }
    g_free(text);
    return answer;
}

int setRemoteDescription(int connection, const char* sdp, DescriptionKind kind)
{
    ObjectPtr c = find(connection, Kind::Connection);
    if (!c || !sdp)
        return -1;
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp), std::strlen(sdp), message)
            != GST_SDP_OK
        || gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        return -1;
    }
    {
        std::lock_guard g(c->calls);
        leaveOutRepair(*c);
        play(*c);
    }
    agreeNack(*c, message);
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        kind == DescriptionKind::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
        message);
    const bool taken = setDescription(c->webrtc, "set-remote-description", description);
    gst_webrtc_session_description_free(description);
    return taken ? 0 : -1;
}

int addRemoteCandidate(int connection, const char* candidate, const char* mid)
{
    ObjectPtr c = find(connection, Kind::Connection);
    if (!c || !candidate)
        return -1;
    if (std::strncmp(candidate, "a=", 2) == 0)
        candidate += 2;
    if (std::strncmp(candidate, "candidate:", 10) != 0)
        return -1;
    // Every section shares the first one's transport (max-bundle).
    g_signal_emit_by_name(c->webrtc, "add-ice-candidate", 0u, candidate);
    return 0;
}

} // namespace zorv::platform::rtc
