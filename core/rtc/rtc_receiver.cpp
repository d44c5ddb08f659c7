#include "core/rtc/rtc_receiver.h"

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

const char* const lostSentence = "The native video connection was lost.";

void wake(ReceiverMailbox& box)
{
    wakeOwner(static_cast<WebRtcReceiver*>(box.owner), box.woken);
}

// --- Callbacks on the layer's threads: they only leave things in the mailbox. ---

void stateChanged(int connection, int state)
{
    VideoDiagnostics::record("rtc_state", {{"peer", connection}, {"state", state}});
    if (state != rtc::ConnectionDisconnected && state != rtc::ConnectionFailed && state != rtc::ConnectionClosed)
        return;
    const auto box = receiverMailboxes().findMailbox(connection);
    if (!box)
        return;
    std::lock_guard guard(box->lock);
    if (!box->owner)
        return;
    box->reason = QString::fromLatin1(lostSentence);
    wake(*box);
}

void gatheringChanged(int connection, int state)
{
    VideoDiagnostics::record("rtc_gathering", {{"peer", connection}, {"state", state}});
    if (state != rtc::GatheringComplete)
        return;
    const auto box = receiverMailboxes().findMailbox(connection);
    if (!box)
        return;
    takeLocalDescription(*box, connection, [&box](const LocalText& local) {
        if (local.outcome == LocalText::Read)
            box->localDescription = local.text;
        else if (local.outcome == LocalText::WrongSize)
            box->reason = QStringLiteral("The native video answer is invalid.");
        else
            box->reason = QStringLiteral("The native video answer could not be made.");
        wake(*box);
    });
}

void farTrack(int, int track)
{
    rtc::deleteTrack(track);
}

void farChannel(int, int channel)
{
    rtc::deleteChannel(channel);
}

void packetCame(int track, const char* data, int size)
{
    const qint64 now = steadyMicros();
    const auto box = receiverMailboxes().findMailbox(track);
    if (!box)
        return;
    WakeAfterLock<WebRtcReceiver> waking;
    std::lock_guard guard(box->lock);
    if (!box->owner)
        return;
    if (takeTrackPacket(box->pictures, box->keyWanted, data, size, now))
        waking.ask(static_cast<WebRtcReceiver*>(box->owner), box->woken);
}

QByteArray mediaDescription(const sdp::Video& video)
{
    const QByteArray type = QByteArray::number(video.payloadType);
    return "m=video 9 UDP/TLS/RTP/SAVPF " + type + "\r\na=mid:" + video.mid
        + "\r\na=recvonly\r\na=rtcp-mux\r\na=rtpmap:" + type + " H264/90000\r\na=fmtp:" + type + ' ' + video.fmtp
        + "\r\na=rtcp-fb:" + type + " nack pli\r\n" + (video.nack ? "a=rtcp-fb:" + type + " nack\r\n" : QByteArray());
}

qint64 oneOrZero(bool yes)
{
    return yes ? 1 : 0;
}

} // namespace

WebRtcReceiver::WebRtcReceiver(Settings settings, QObject* parent)
    : QObject(parent), keyTimer(new QTimer(this)), settings(settings)
{
    keyTimer->setSingleShot(true);
    connect(keyTimer, &QTimer::timeout, this, &WebRtcReceiver::keyTimeOut);
}

WebRtcReceiver::~WebRtcReceiver()
{
    close();
}

bool WebRtcReceiver::answer(const QByteArray& offer)
{
    if (connection >= 0)
        return false;
    const sdp::Split split = sdp::split(offer);
    const std::optional<sdp::Video> video = sdp::chooseVideo(split.text, {});
    if (!video) {
        VideoDiagnostics::record("rtc_offer_rejected",
                                 {{"bytes", offer.size()},
                                  {"has_h264", oneOrZero(offer.contains("H264/90000"))},
                                  {"has_mode1", oneOrZero(offer.contains("packetization-mode=1"))},
                                  {"has_video", oneOrZero(offer.contains("m=video "))},
                                  {"has_fingerprint", oneOrZero(offer.contains("a=fingerprint:sha-256 "))}});
        return false;
    }
    VideoDiagnostics::record("rtc_offer_selected", {{"payload", video->payloadType}});

    mailbox = std::make_shared<Mailbox>(this, quint32(video->payloadType));
    if (!video->sps.isEmpty())
        mailbox->pictures.setParameterSets(video->sps, video->pps);
    candidatesAdded = 0;

    rtc::ConnectionSetup setup;
    setup.mostMessageBytes = 65536;
    // The layer leaves loopback out of ICE by default; a device reached there needs it.
    if (settings.loopbackAllowed)
        setup.addresses = {"127.0.0.1"};
    connection = rtc::makeConnection(setup);
    if (connection < 0) {
        close();
        return false;
    }
    receiverMailboxes().enterMailbox(connection, mailbox);
    rtc::onStateChange(connection, stateChanged);
    rtc::onGatheringChange(connection, gatheringChanged);
    rtc::onFarTrack(connection, farTrack);
    rtc::onFarChannel(connection, farChannel);

    const QByteArray media = mediaDescription(*video);
    track = rtc::addTrack(connection, media.constData());
    bool made = track >= 0;
    if (made) {
        receiverMailboxes().enterMailbox(track, mailbox);
        made = rtc::keepReceiverReports(track) >= 0 && rtc::onMessage(track, packetCame) >= 0
            && rtc::setRemoteDescription(connection, split.text.constData(), rtc::DescriptionKind::Offer) >= 0;
    }
    if (made) {
        for (const QByteArray& candidate : split.candidates)
            addCandidate(candidate);
        made = rtc::startLocalDescription(connection, rtc::DescriptionKind::Answer) >= 0;
    }
    if (!made) {
        close();
        return false;
    }
    return true;
}

bool WebRtcReceiver::addCandidate(const QByteArray& line)
{
    if (connection < 0)
        return false;
    const sdp::Judged judged = judgeRemoteCandidate(line, settings.loopbackAllowed);
    if (judged.verdict == sdp::Judged::Taken && candidatesAdded < settings.mostCandidates) {
        ++candidatesAdded;
        return rtc::addRemoteCandidate(connection, judged.line.constData(), nullptr) >= 0;
    }
    countRefusedCandidate(counts, judged.verdict);
    return false;
}

void WebRtcReceiver::askKeyFrame()
{
    if (mailbox)
        paceKeyFrame(mailbox->lock, mailbox->pictures, track, *keyTimer, false);
}

void WebRtcReceiver::keyTimeOut()
{
    if (mailbox)
        paceKeyFrame(mailbox->lock, mailbox->pictures, track, *keyTimer, true);
}

quint64 WebRtcReceiver::picturesLetGo() const
{
    if (!mailbox)
        return lastLetGo;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.letGo;
}

quint64 WebRtcReceiver::picturesLost() const
{
    if (!mailbox)
        return lastLost;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.lost + mailbox->pictures.letGo;
}

quint64 WebRtcReceiver::keyPicturesAsked() const
{
    if (!mailbox)
        return lastKeyAsks;
    std::lock_guard guard(mailbox->lock);
    return mailbox->pictures.keyAsks;
}

void WebRtcReceiver::close()
{
    keyTimer->stop();
    if (mailbox) {
        std::lock_guard guard(mailbox->lock);
        mailbox->owner = nullptr;
        lastLetGo = mailbox->pictures.letGo;
        lastKeyAsks = mailbox->pictures.keyAsks;
        lastLost = mailbox->pictures.lost + mailbox->pictures.letGo;
    }
    if (track >= 0) {
        receiverMailboxes().forgetMailbox(track);
        rtc::deleteTrack(track);
        track = -1;
    }
    if (connection >= 0) {
        receiverMailboxes().forgetMailbox(connection);
        rtc::deleteConnection(connection);
        connection = -1;
    }
    mailbox.reset();
}

void WebRtcReceiver::takeMail()
{
    if (!mailbox)
        return;
    QList<PictureAssembler::Picture> pictures;
    QByteArray answerText;
    QString reason;
    bool keyWanted = false;
    quint64 letGo = 0;
    quint64 runs = 0;
    quint64 keyAsks = 0;
    {
        std::lock_guard guard(mailbox->lock);
        mailbox->woken = false;
        pictures = mailbox->pictures.takePictures();
        answerText = std::exchange(mailbox->localDescription, {});
        reason = std::exchange(mailbox->reason, {});
        keyWanted = std::exchange(mailbox->keyWanted, false);
        letGo = mailbox->pictures.letGo;
        runs = mailbox->pictures.runs;
        keyAsks = mailbox->pictures.keyAsks;
    }
    if (letGo != lastLetGo) {
        VideoDiagnostics::record("rtc_let_go",
                                 {{"pictures", qint64(letGo)}, {"runs", qint64(runs)}, {"key_asks", qint64(keyAsks)}});
        lastLetGo = letGo;
    }
    if (!reason.isEmpty()) {
        Q_EMIT failed(reason);
        return;
    }
    if (keyWanted && track >= 0 && rtc::isOpen(track))
        rtc::askKeyFrame(track);
    if (!answerText.isEmpty())
        Q_EMIT answerReady(answerText);
    for (const PictureAssembler::Picture& picture : pictures) {
        if (!mailbox)
            break;
        Q_EMIT pictureCame(picture.annexB, picture.key, picture.arrivedUs);
    }
}

} // namespace zorv::core
