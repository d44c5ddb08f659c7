#include "core/rtc/rtc_offer.h"

#include "core/journal/video_diagnostics.h"
#include "core/rtc/rtc_candidates.h"
#include "core/rtc/rtc_key_frames.h"
#include "core/rtc/rtc_mailbox_tables.h"
#include "core/rtc/sdp_text.h"
#include "platform/rtc/rtc.h"

#include <QTimer>

namespace zorv::core {

namespace rtc = platform::rtc;

namespace {

constexpr qsizetype mostProfiles = 8;
constexpr quint64 mostChannelMessage = 16777216;

QString offerNotMade()
{
    return QStringLiteral("The WebRTC offer could not be made.");
}

void wake(OfferMailbox& box)
{
    wakeOwner(static_cast<WebRtcOffer*>(box.owner), box.woken);
}

// Under the lock: the connection is ending, and the first failure gives the reason.
void fail(OfferMailbox& box, const QString& reason)
{
    box.ending = true;
    if (box.failed)
        return;
    box.failed = true;
    box.reason = reason;
    wake(box);
}

// --- Callbacks on the layer's threads: they only leave things in the mailbox. ---

void stateChanged(int connection, int state)
{
    VideoDiagnostics::record("rtc_offer_state", {{"peer", connection}, {"state", state}});
    if (state != rtc::ConnectionDisconnected && state != rtc::ConnectionFailed && state != rtc::ConnectionClosed)
        return;
    const auto box = offerMailboxes().findMailbox(connection);
    if (!box)
        return;
    std::lock_guard guard(box->lock);
    if (box->owner)
        fail(*box, QStringLiteral("The WebRTC connection was lost."));
}

void gatheringChanged(int connection, int state)
{
    if (state != rtc::GatheringComplete)
        return;
    const auto box = offerMailboxes().findMailbox(connection);
    if (!box)
        return;
    takeLocalDescription(*box, connection, [&box](const LocalText& local) {
        if (local.text.isEmpty()) {
            fail(*box, offerNotMade());
            return;
        }
        box->localDescription = local.text;
        wake(*box);
    });
}

void farTrack(int, int track)
{
    rtc::deleteTrack(track);
}

void farChannel(int connection, int channel)
{
    if (const auto box = offerMailboxes().findMailbox(connection)) {
        std::lock_guard guard(box->lock);
        ++box->counts.farChannels;
    }
    rtc::deleteChannel(channel);
}

void packetCame(int track, const char* data, int size)
{
    const qint64 now = steadyMicros();
    const auto box = offerMailboxes().findMailbox(track);
    if (!box)
        return;
    WakeAfterLock<WebRtcOffer> waking;
    std::lock_guard guard(box->lock);
    if (!box->owner || !box->answerTaken || box->failed)
        return;
    if (takeTrackPacket(box->pictures, box->keyWanted, data, size, now))
        waking.ask(static_cast<WebRtcOffer*>(box->owner), box->woken);
}

void channelChanged(int channel, bool open)
{
    const auto box = offerMailboxes().findMailbox(channel);
    if (!box)
        return;
    std::lock_guard guard(box->lock);
    const auto index = box->channelIndex.constFind(channel);
    if (!box->owner || index == box->channelIndex.constEnd() || box->failed)
        return;
    box->channelChanges.append({*index, open});
    wake(*box);
}

void channelOpenCame(int channel)
{
    channelChanged(channel, true);
}

void channelCloseCame(int channel)
{
    channelChanged(channel, false);
}

void messageCame(int channel, const char* data, int size)
{
    if (!data)
        return;
    const qint64 now = steadyMicros();
    const bool text = size < 0;
    const qint64 length = text ? -qint64(size) - 1 : size;
    const auto box = offerMailboxes().findMailbox(channel);
    if (!box)
        return;
    const QByteArrayView bytes(data, qsizetype(length));
    // The predicate is set when the mailbox is made and never changes, so it is read unlocked.
    if (text && length <= 65536 && box->meansEnding && box->meansEnding(bytes))
        box->ending = true;
    WakeAfterLock<WebRtcOffer> waking;
    std::lock_guard guard(box->lock);
    const auto index = box->channelIndex.constFind(channel);
    if (!box->owner || index == box->channelIndex.constEnd() || box->failed)
        return;
    const OfferChannel& kind = box->channels[*index];
    if (kind.text != text) {
        ++box->counts.wrongKind;
    } else if (quint64(length) > kind.mostBytes) {
        ++box->counts.tooLarge;
    } else if (box->messages.size() >= box->mostMessagesWaiting
               || box->bytesWaiting + length > box->mostBytesWaiting) {
        fail(*box, QStringLiteral("The far end sent more than is taken."));
    } else {
        box->messages.append({*index, bytes.toByteArray(), now});
        box->bytesWaiting += length;
        waking.ask(static_cast<WebRtcOffer*>(box->owner), box->woken);
    }
}

QByteArray mediaDescription(const QList<int>& types, const QList<QByteArray>& profiles)
{
    QByteArray media = "m=video 9 UDP/TLS/RTP/SAVPF";
    for (int type : types)
        media += ' ' + QByteArray::number(type);
    media += "\r\na=mid:0\r\na=recvonly\r\na=rtcp-mux\r\n";
    for (qsizetype i = 0; i < types.size(); ++i) {
        const QByteArray type = QByteArray::number(types[i]);
        media += "a=rtpmap:" + type + " H264/90000\r\na=fmtp:" + type + ' ' + profiles[i] + "\r\na=rtcp-fb:" + type
            + " nack pli\r\na=rtcp-fb:" + type + " nack\r\n";
    }
    return media;
}

} // namespace

WebRtcOffer::WebRtcOffer(Settings settings, QObject* parent)
    : QObject(parent), settings(std::move(settings)), offerTimer(new QTimer(this)), keyTimer(new QTimer(this))
{
    qRegisterMetaType<OfferSaid>();
    offerTimer->setSingleShot(true);
    keyTimer->setSingleShot(true);
    connect(offerTimer, &QTimer::timeout, this, &WebRtcOffer::offerTimeOut);
    connect(keyTimer, &QTimer::timeout, this, &WebRtcOffer::keyTimeOut);
}

WebRtcOffer::~WebRtcOffer()
{
    close();
}

bool WebRtcOffer::open()
{
    if (opened)
        return false;
    opened = true;
    if (settings.profiles.isEmpty() || settings.profiles.size() > mostProfiles)
        return false;

    mailbox = std::make_shared<Mailbox>(this, qint32(settings.mostPicturesWaiting), qint32(settings.keyFrameGapMs));
    mailbox->channels = settings.channels;
    mailbox->meansEnding = settings.meansEnding;
    mailbox->mostMessagesWaiting = qint32(qMin<quint32>(settings.mostMessagesWaiting, INT_MAX));
    mailbox->mostBytesWaiting = qint64(qMin<quint64>(settings.mostBytesWaiting, quint64(INT64_MAX)));

    quint64 largest = 0;
    for (const Channel& channel : settings.channels)
        largest = qMax(largest, channel.mostBytes);
    rtc::ConnectionSetup setup;
    setup.mostMessageBytes = qMin(largest, mostChannelMessage) + 1;
    // The layer leaves loopback out of ICE by default; a device reached there needs it.
    if (settings.loopbackAllowed)
        setup.addresses = {"127.0.0.1"};
    connection = rtc::makeConnection(setup);
    if (connection < 0) {
        close();
        return false;
    }
    offerMailboxes().enterMailbox(connection, mailbox);
    rtc::onStateChange(connection, stateChanged);
    rtc::onGatheringChange(connection, gatheringChanged);
    rtc::onFarTrack(connection, farTrack);
    rtc::onFarChannel(connection, farChannel);

    payloadTypes.clear();
    for (qsizetype i = 0; i < settings.profiles.size(); ++i)
        payloadTypes.append(96 + int(i));
    const QByteArray media = mediaDescription(payloadTypes, settings.profiles);
    track = rtc::addTrack(connection, media.constData());
    bool made = track >= 0;
    if (made) {
        offerMailboxes().enterMailbox(track, mailbox);
        made = rtc::keepReceiverReports(track) >= 0 && rtc::onMessage(track, packetCame) >= 0;
    }
    made = made && makeChannels() && rtc::startLocalDescription(connection, rtc::DescriptionKind::Offer) >= 0;
    if (!made) {
        close();
        return false;
    }
    offerTimer->start(int(qMin<quint32>(settings.offerWaitMs, INT_MAX)));
    return true;
}

bool WebRtcOffer::makeChannels()
{
    for (qsizetype i = 0; i < settings.channels.size(); ++i) {
        const int id = rtc::addChannel(connection, settings.channels[i].label.constData());
        if (id < 0)
            return false;
        channelIds.append(id);
        {
            std::lock_guard guard(mailbox->lock);
            mailbox->channelIndex.insert(id, int(i));
        }
        offerMailboxes().enterMailbox(id, mailbox);
        if (rtc::onOpen(id, channelOpenCame) < 0 || rtc::onClosed(id, channelCloseCame) < 0
            || rtc::onMessage(id, messageCame) < 0)
            return false;
    }
    return true;
}

void WebRtcOffer::offerTimeOut()
{
    if (offerMade || connection < 0 || !mailbox)
        return;
    const LocalText local = readLocalDescription(connection);
    if (local.outcome != LocalText::Read) {
        Q_EMIT failed(offerNotMade());
        return;
    }
    giveOffer(local.text);
}

void WebRtcOffer::giveOffer(const QByteArray& text)
{
    offerMade = true;
    offerTimer->stop();
    dataMid = sdp::applicationMid(text).value_or(QByteArray());
    Q_EMIT offerReady(text);
}

bool WebRtcOffer::takeAnswer(const QByteArray& answer)
{
    if (connection < 0 || !mailbox || dataMid.isEmpty() || answer.size() > 65536 || answer.contains('\0'))
        return false;
    const sdp::Split split = sdp::split(answer);
    const std::optional<sdp::Video> video = sdp::chooseVideo(split.text, payloadTypes);
    const bool videoFits = video && video->mid == "0";
    const bool applicationFits = sdp::applicationMid(split.text) == std::optional<QByteArray>(dataMid);
    if (!videoFits || !applicationFits) {
        VideoDiagnostics::record("rtc_answer_refused", {{"bytes", answer.size()},
                                                        {"video", videoFits ? 1 : 0},
                                                        {"application", applicationFits ? 1 : 0}});
        return false;
    }
    {
        std::lock_guard guard(mailbox->lock);
        if (mailbox->answerTaken)
            return false;
        mailbox->pictures = PictureAssembler(quint32(video->payloadType), qint32(settings.mostPicturesWaiting),
                                             qint32(settings.keyFrameGapMs));
        if (!video->sps.isEmpty())
            mailbox->pictures.setParameterSets(video->sps, video->pps);
        mailbox->answerTaken = true;
    }
    VideoDiagnostics::record("rtc_answer_taken", {{"payload", video->payloadType}, {"addresses", split.candidates.size()}});
    if (rtc::setRemoteDescription(connection, split.text.constData(), rtc::DescriptionKind::Answer) < 0)
        return false;
    for (const QByteArray& candidate : split.candidates)
        addCandidate(candidate);
    return true;
}

bool WebRtcOffer::addCandidate(const QByteArray& line)
{
    if (connection < 0 || !mailbox)
        return false;
    const sdp::Judged judged = judgeRemoteCandidate(line, settings.loopbackAllowed);
    if (judged.verdict == sdp::Judged::Taken && candidatesAdded < settings.mostCandidates) {
        ++candidatesAdded;
        return rtc::addRemoteCandidate(connection, judged.line.constData(), nullptr) >= 0;
    }
    std::lock_guard guard(mailbox->lock);
    countRefusedCandidate(mailbox->counts, judged.verdict);
    return false;
}

bool WebRtcOffer::say(int channel, const QByteArray& bytes)
{
    return send(channel, bytes, false);
}

bool WebRtcOffer::sayAnyway(int channel, const QByteArray& bytes)
{
    return send(channel, bytes, true);
}

bool WebRtcOffer::send(int channel, const QByteArray& bytes, bool evenWhenEnding)
{
    if (!mailbox || (!evenWhenEnding && mailbox->ending) || channel < 0 || channel >= channelIds.size())
        return false;
    const Channel& kind = settings.channels[channel];
    if (quint64(bytes.size()) > kind.mostBytes || (kind.text && bytes.contains('\0')))
        return false;
    const int id = channelIds[channel];
    if (!rtc::isOpen(id))
        return false;
    return rtc::send(id, bytes.constData(), kind.text ? -1 : int(bytes.size())) >= 0;
}

qint64 WebRtcOffer::waiting(int channel) const
{
    if (!mailbox || channel < 0 || channel >= channelIds.size())
        return 0;
    return qMax(0, rtc::bufferedAmount(channelIds[channel]));
}

void WebRtcOffer::askKeyFrame()
{
    if (mailbox)
        paceKeyFrame(mailbox->lock, mailbox->pictures, track, *keyTimer, false);
}

void WebRtcOffer::keyTimeOut()
{
    if (mailbox)
        paceKeyFrame(mailbox->lock, mailbox->pictures, track, *keyTimer, true);
}

void WebRtcOffer::dropPictures()
{
    if (!mailbox)
        return;
    std::lock_guard guard(mailbox->lock);
    mailbox->pictures.dropWaiting();
}

void WebRtcOffer::holdPictures(bool on)
{
    if (!mailbox)
        return;
    std::lock_guard guard(mailbox->lock);
    mailbox->pictures.hold(on);
}

qint64 WebRtcOffer::lastPictureAt() const
{
    if (!mailbox)
        return 0;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.lastPictureAt;
}

qint64 WebRtcOffer::lastPacketAt() const
{
    if (!mailbox)
        return 0;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.lastPacketAt;
}

quint64 WebRtcOffer::picturesLost() const
{
    if (!mailbox)
        return lastLost;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.lost + mailbox->pictures.letGo;
}

BrokenPictures WebRtcOffer::brokenPictures() const
{
    if (!mailbox)
        return lastBroken;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.broken;
}

WebRtcOffer::Counts WebRtcOffer::counts() const
{
    if (!mailbox)
        return {};
    std::lock_guard guard(mailbox->lock);
    return mailbox->counts;
}

bool WebRtcOffer::closing() const
{
    return !mailbox || mailbox->ending;
}

void WebRtcOffer::close()
{
    offerTimer->stop();
    keyTimer->stop();
    if (mailbox) {
        std::lock_guard guard(mailbox->lock);
        mailbox->owner = nullptr;
        mailbox->ending = true;
        lastLost = mailbox->pictures.lost + mailbox->pictures.letGo;
        lastBroken = mailbox->pictures.broken;
    }
    for (int id : std::as_const(channelIds))
        offerMailboxes().forgetMailbox(id);
    if (track >= 0)
        offerMailboxes().forgetMailbox(track);
    if (connection >= 0)
        offerMailboxes().forgetMailbox(connection);
    for (int id : std::as_const(channelIds))
        rtc::deleteChannel(id);
    if (track >= 0) {
        rtc::deleteTrack(track);
        track = -1;
    }
    if (connection >= 0) {
        rtc::deleteConnection(connection);
        connection = -1;
    }
    channelIds.clear();
    mailbox.reset();
}

void WebRtcOffer::takeMail()
{
    if (!mailbox)
        return;
    QByteArray offerText;
    QString reason;
    QList<Said> messages;
    QList<ChannelChange> changes;
    QList<PictureAssembler::Picture> pictures;
    bool keyWanted = false;
    {
        std::lock_guard guard(mailbox->lock);
        mailbox->woken = false;
        offerText = std::exchange(mailbox->localDescription, {});
        reason = std::exchange(mailbox->reason, {});
        messages = std::exchange(mailbox->messages, {});
        mailbox->bytesWaiting = 0;
        changes = std::exchange(mailbox->channelChanges, {});
        pictures = mailbox->pictures.takePictures();
        keyWanted = std::exchange(mailbox->keyWanted, false);
    }
    if (keyWanted && track >= 0 && rtc::isOpen(track))
        rtc::askKeyFrame(track);
    if (!offerText.isEmpty() && !offerMade)
        giveOffer(offerText);
    for (const ChannelChange& change : std::as_const(changes)) {
        if (!mailbox)
            return;
        if (change.open)
            Q_EMIT channelOpened(change.channel);
        else
            Q_EMIT channelClosed(change.channel);
    }
    for (const Said& word : std::as_const(messages)) {
        if (!mailbox)
            return;
        Q_EMIT said(word);
    }
    for (const PictureAssembler::Picture& picture : std::as_const(pictures)) {
        if (!mailbox)
            return;
        Q_EMIT pictureCame(picture.annexB, picture.key, picture.arrivedUs);
    }
    if (!reason.isEmpty() && mailbox)
        Q_EMIT failed(reason);
}

} // namespace zorv::core
