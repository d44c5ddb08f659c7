#pragma once

#include "core/rtc/rtc_mailbox_table.h"

namespace zorv::core {

struct OfferMailbox;
struct ReceiverMailbox;

// The two process-wide tables, made on first use; ids of the two sides never share one.
MailboxTable<OfferMailbox>& offerMailboxes();
MailboxTable<ReceiverMailbox>& receiverMailboxes();

} // namespace zorv::core
