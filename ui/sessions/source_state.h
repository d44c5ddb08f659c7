#pragma once

#include <cstdint>

namespace zorv::ui {

// The connection state of a server source. This PC's source only knows whether its wall is
// open and keeps none of these.
enum class SourceState : std::uint32_t {
    idle = 0,                 // no contact; the problem text may say why
    contacting = 1,           // finding out what answers at the address and who is signed in
    reviewingCertificate = 2, // the certificate is unknown or changed; the user is to review it
    signInAsked = 3,          // the server answers and nobody is signed in: the sign-in form
    signingIn = 4,            // a sign-in request is under way
    signedIn = 5,             // signed in and in contact
    away = 6,                 // signed in, out of contact; the last wall is still shown
};

// What happened to a server source.
enum class SourceEvent : std::uint32_t {
    connect = 0,
    nobodySignedIn = 1,
    alreadySignedIn = 2, // a session exists, or a display link was accepted
    failed = 3,
    certificateRefused = 4,
    certificateTrusted = 5,
    signInSent = 6,
    signInAccepted = 7,
    signInRefused = 8,
    signedOut = 9, // also a display key that is no longer accepted
    contactLost = 10,
    contactBack = 11,
    stop = 12,
};

// The one transition table of a server source: every state change goes through it, and an
// operation allowed only in some states asks it first whether the event would change anything.
// stop ends in idle and a refused certificate in review (idle stays) from whatever state;
// otherwise a pair the table does not name, and a state it does not know, keep the state.
SourceState nextState(SourceState state, SourceEvent event);

} // namespace zorv::ui
