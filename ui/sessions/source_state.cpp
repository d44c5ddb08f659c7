#include "ui/sessions/source_state.h"

namespace zorv::ui {

SourceState nextState(SourceState state, SourceEvent event)
{
    using S = SourceState;
    using E = SourceEvent;
    if (event == E::stop)
        return S::idle;
    if (event == E::certificateRefused)
        return state == S::idle ? S::idle : S::reviewingCertificate;
    switch (state) {
    case S::idle:
        return event == E::connect ? S::contacting : state;
    case S::contacting:
        switch (event) {
        case E::nobodySignedIn: return S::signInAsked;
        case E::alreadySignedIn: return S::signedIn;
        case E::failed: return S::idle;
        default: return state;
        }
    case S::reviewingCertificate:
        return event == E::certificateTrusted ? S::contacting : state;
    case S::signInAsked:
        return event == E::signInSent ? S::signingIn : state;
    case S::signingIn:
        switch (event) {
        case E::failed:
        case E::signInRefused: return S::signInAsked;
        case E::signInAccepted: return S::signedIn;
        default: return state;
        }
    case S::signedIn:
        switch (event) {
        case E::signedOut: return S::signInAsked;
        case E::contactLost: return S::away;
        default: return state;
        }
    case S::away:
        switch (event) {
        case E::signedOut: return S::signInAsked;
        case E::contactBack: return S::signedIn;
        default: return state;
        }
    }
    return state;
}

} // namespace zorv::ui
