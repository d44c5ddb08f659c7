#pragma once

#include "base/error.h"
#include "base/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zorv::core {

struct OwnKvm;

// Finds which family of device answers at an address before anything else is sent there: it
// asks the kvmd, JetKVM and Redfish questions over HTTP or HTTPS, each on a connection of its
// own, reads at most 64 KiB of each answer's head and of its body, and judges the three into one
// Found. Any number of probes may run at once.
// Every answer comes once, on a later turn of the event loop; none comes after the probe is
// destroyed, and its requests end with it. GUI thread only.
class KvmProbe : public QObject {
    Q_OBJECT
public:
    // What is known of an address before it is asked.
    struct Known {
        bool byCertificate = false; // the device is known by a pinned certificate
        QByteArray certificate;     // the pinned SHA-256 digest (32 bytes), or empty
    };

    // The judged answer.
    struct Found {
        // 0 kvmd, 1 JetKVM, 2 Redfish; 3 something else answered; 4 nothing answered, the
        // address is not usable, or a certificate was refused; 5 HTTPS is wanted and this copy
        // cannot speak TLS.
        int family = 4;
        QByteArray certificate; // SHA-256 of the certificate of the answer that decided, or empty
        bool onWindowsWord = false; // trusted by the system without any TLS error, and no pin was held
        std::optional<int> refusal; // the verdict of the first refused certificate (1, 2 or 3)
        bool onlyGatewayErrors = false; // every answer was a 502, 503 or 504
        bool allRefused = false;        // requests went and every connection was refused
        std::optional<QUrl> httpsAddress; // where a redirect of the plain address points
        // A VNC server greeted at the address (family 3): its address as a VNC server's, vncs://
        // where it greeted inside TLS (`certificate` is then the one its look was shown), vnc://
        // where it greeted in the clear. Only a probe with nothing known looks, and only where
        // no question got an answer (or before the questions, where it was told to).
        std::optional<QString> vncAddress;
        // A connection came about at the address: a look's, or a question's that went or was
        // answered. Where none did, asking there again waits for the connect limit again.
        bool connected = false;
        // At an HTTPS address: what took a connection there answered the TLS handshake with what
        // is no TLS, as a server over plain HTTP does (no question was sent to it in the clear).
        bool noTls = false;
        // A question was given up at a time limit: what took the connection said nothing in time.
        bool givenUp = false;
        // Something answered (family 3): what made the first answer that began as HTTP unreadable as
        // this program reads HTTP ("the head is too long"), where one did; empty otherwise.
        QByteArray notHttp;

        friend bool operator==(const Found&, const Found&) = default;
    };

    using Answer = std::function<void(Found)>;

    // When a probe with nothing known looks for a VNC server's greeting. A look is a connection
    // that never signs in, which a VNC server counts against this PC, and a web server never
    // greets: so the probe looks where its questions found nothing (a question's connection
    // closed without an HTTP answer, or none answered though connections came about), and where
    // the address leaves room for a VNC server (no scheme was typed) before its first question
    // too, so that such a server hears no question at all. At an HTTPS address it also looks
    // briefly before its questions, in the clear and inside TLS, since a question there is a
    // handshake that a VNC server answering in the clear counts and tells nothing of.
    enum class Look { WhereNothingAnswers, First };

    // The limits in milliseconds: connecting, each answer's transfer, each request's total,
    // and a transfer limit of the Redfish question (used when it is the longer).
    KvmProbe(int connectLimit, int transferLimit, int totalLimit, int redfishTransferLimit, QObject* parent = nullptr);
    explicit KvmProbe(QObject* parent = nullptr);
    ~KvmProbe() override;

    // Asks with nothing known of the address: the certificate the first connection shows is
    // accepted (and only that one), and a VNC server that greets where nothing answers the
    // questions is found as one. Each question is one connection: it is never sent again.
    void ask(const QUrl& address, Answer answer, Look look = Look::WhereNothingAnswers);
    // Holds the device to what is known of it: a refused certificate ends the question.
    void askKnowing(const QUrl& address, const Known& known, Answer answer);
    // Asks the JetKVM question only; a VNC server that greets there is found as one too.
    void askWithFlag(const QUrl& address, Answer answer, Look look = Look::WhereNothingAnswers);

    // "kvmd", "jetkvm", "redfish" for 0, 1, 2; empty otherwise.
    static QString kindWord(int family);
    static std::optional<int> familyOfKind(const QString& kind);
    // The family as messages name it.
    static QString familyTitle(int family);
    // The Error that stands for a found answer that is no usable KVM.
    static base::Error foundError(const Found& found);
    static base::Error familyError(int family);
    // "vnc_server": a VNC server answers where a KVM was looked for.
    static base::Error vncServerError(const QString& vncAddress);
    // The record is known by the found certificate only for an HTTPS address whose certificate
    // the system did not vouch for.
    static void pinAsFound(OwnKvm& record, const QUrl& address, const Found& found);
    // "other_family": another family answers where the record says it has one.
    static base::Error otherFamilyError(int foundFamily, const QString& recordKind, bool mayStay);
    // The HTTPS address at the same host that a redirect of a plain address points to.
    static std::optional<QUrl> httpsRedirect(const QUrl& asked, int status, const QByteArray& location);
    static base::Error httpsOnlyError(const QUrl& httpsAddress);
    static std::optional<QUrl> httpsAddressFromRefusal(const base::Error& error);
    // "vnc_in_the_clear": a VNC server answers unencrypted where https:// was typed; nothing was
    // sent to it. The user may say yes to its vnc:// address, which the refusal carries.
    static base::Error vncInTheClearError(const QString& vncAddress);
    // The address to add a VNC server found where a KVM's address was typed (`found` has a
    // vncAddress): where https:// was typed, only inside TLS; one answering there in the clear
    // is the "vnc_in_the_clear" refusal.
    static base::Result<QString> vncServerToAdd(const Found& found, bool httpsTyped);
    static std::optional<QString> vncAddressFromRefusal(const base::Error& error);
    // The same address under the other of "http" and "https", when it has no port of its own.
    static std::optional<QUrl> otherScheme(const QUrl& address);

private:
    void asked(const QUrl& address, const std::optional<Known>& known, bool jetKvmOnly, Look look, Answer answer);

    int connectLimit;
    int transferLimit;
    int totalLimit;
    int redfishTransferLimit;
};

} // namespace zorv::core
