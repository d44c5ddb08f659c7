#pragma once

#include "core/server/zorv_fake.h"

#include "base/wiped_text.h"
#include "ui/sessions/server_source.h"

#include <QTest>

namespace zorv::test {

// Signs the server source in at the fake with the fake's password alone (plain http, no code),
// keeping the session in the secret store when asked to; false when it does not get there.
inline bool signInAt(ui::ServerSource& source, ZorvFake& fake, bool remember = false)
{
    constexpr int longEnough = 30000;
    source.connectTo(fake.address());
    if (!QTest::qWaitFor([&] { return source.state() == ui::SourceState::signInAsked; }, longEnough))
        return false;
    QString password = QStringLiteral("test");
    source.signIn({}, base::WipedText(password), {}, remember);
    return QTest::qWaitFor([&] { return source.state() == ui::SourceState::signedIn; }, longEnough);
}

} // namespace zorv::test
