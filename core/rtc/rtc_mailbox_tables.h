#pragma once

#include "core/rtc/rtc_mailbox_table.h"

namespace zorv::core {

struct OfferMailbox;
struct ReceiverMailbox;

// The two process-wide tables, made on first use and never destroyed, so that a callback of
// the library's threads that comes while the process ends still finds a table; ids of the two
// sides never share one.
MailboxTable<OfferMailbox>& offerMailboxes();
MailboxTable<ReceiverMailbox>& receiverMailboxes();

// Closes both tables: from now on every WebRTC callback finds nothing and returns at once.
// For an end that cannot wait for each connection to let go (the display is gone); safe on
// any thread.
void closeWebRtcMailboxes();

} // namespace zorv::core
