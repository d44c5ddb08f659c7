#include "core/rtc/rtc_mailbox_tables.h"

namespace zorv::core {

MailboxTable<OfferMailbox>& offerMailboxes()
{
    static MailboxTable<OfferMailbox> table;
    return table;
}

MailboxTable<ReceiverMailbox>& receiverMailboxes()
{
    static MailboxTable<ReceiverMailbox> table;
    return table;
}

} // namespace zorv::core
