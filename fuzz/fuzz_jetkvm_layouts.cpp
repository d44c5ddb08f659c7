// The JetKVM's answer about its machine's keyboard layout, and a text typed on one of the
// layouts: the first byte chooses what the rest is. Whatever comes, a layout name stays short,
// and the reports of a typed text are one or two strokes per character, each one key with
// the modifiers the tables use; anything else is refused as "invalid".
#include "core/drivers/jetkvm/jetkvm_layouts.h"
#include "core/json/json_value.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

using namespace zorv::core;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

QString layoutFor(std::uint8_t choice)
{
    const auto layouts = keyboardLayouts();
    if (choice < layouts.size())
        return QString::fromLatin1(layouts[choice].code);
    return choice == layouts.size() ? QStringLiteral("en-US") : QStringLiteral("en-us");
}

void checkName(const QByteArray& answer)
{
    const auto read = json::read(answer);
    if (!read)
        return;
    const QString name = layoutNameOf(*read);
    check(!name.isEmpty() && name.size() <= 26);
    if (name.startsWith(u'('))
        check(name.endsWith(u')') && !findLayout(name));
    else
        check(!name.contains(u'_'));
}

void checkReports(const QString& text, const QString& layout)
{
    const auto reports = keyReportsFor(text, layout);
    if (!reports) {
        check(reports.error().code == "invalid" && !reports.error().message.empty());
        return;
    }
    const qsizetype points = text.toUcs4().size() - text.count(QStringLiteral("\r\n"));
    check(points >= 1 && qsizetype(reports->size()) >= points && qsizetype(reports->size()) <= 2 * points);
    for (const KeyStroke& report : *reports) {
        check(report.keys.size() == 1 && report.keys[0] >= 0x04);
        const std::uint8_t m = report.modifiers;
        check(m == 0x00 || m == 0x02 || m == 0x40 || m == 0x42);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 0x80)
        checkName(rest);
    else
        checkReports(QString::fromUtf8(rest), layoutFor(data[0] & 0x1F));
    return 0;
}
