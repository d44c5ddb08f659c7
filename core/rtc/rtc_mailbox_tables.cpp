#include "core/rtc/rtc_mailbox_tables.h"

#include "core/rtc/rtc_offer_mailbox.h"
#include "core/rtc/rtc_receiver_mailbox.h"

namespace zorv::core {

MailboxTable<OfferMailbox>& offerMailboxes()
{
    static auto* table = new MailboxTable<OfferMailbox>;
    return *table;
}

MailboxTable<ReceiverMailbox>& receiverMailboxes()
{
    static auto* table = new MailboxTable<ReceiverMailbox>;
    return *table;
}

void closeWebRtcMailboxes()
{
    offerMailboxes().closeTable();
    receiverMailboxes().closeTable();
}

} // namespace zorv::core
