#include "core/drivers/jetkvm/jetkvm_layouts.h"

#include "base/utf16_walk.h"
#include "core/drivers/jetkvm/jetkvm_layout_tables.h"
#include "core/json/json_short_text.h"
#include "core/json/json_value.h"

#include <QRegularExpression>

#include <algorithm>

namespace zorv::core {

namespace {

using namespace layout_tables;

template <std::size_t count>
constexpr KeyboardLayout layout(const char* code, const char* displayName,
                                const std::array<LayoutCharacter, count>& characters)
{
    return KeyboardLayout{code, displayName, characters.data(), unsigned(count)};
}

const std::array<KeyboardLayout, 18> layouts{{
    layout("cs-CZ", "Czech", czech),
    layout("da-DK", "Danish", danish),
    layout("de-CH", "Swiss German", swissGerman),
    layout("de-DE", "German", german),
    layout("en-UK", "United Kingdom", unitedKingdom),
    layout("es-ES", "Spanish", spanish),
    layout("fr-CH", "Swiss French", swissFrench),
    layout("fr-FR", "French", french),
    layout("hu-HU", "Hungarian", hungarian),
    layout("it-IT", "Italian", italian),
    layout("ja-JP", "Japanese", japanese),
    layout("nb-NO", "Norwegian", norwegian),
    layout("nl-BE", "Belgian French", belgianFrench),
    layout("pl-PL", "Polish (Programmers)", polishProgrammers),
    layout("pt-PT", "Portuguese", portuguese),
    layout("ru-RU", "Russian", russian),
    layout("sl-SI", "Slovenian", slovenian),
    layout("sv-SE", "Swedish", swedish),
}};

constexpr int layoutNameTextLimit = 20;

// The text's code points, a lone surrogate counting as one.
std::vector<char32_t> codePointsOf(QStringView text)
{
    std::vector<char32_t> points;
    points.reserve(std::size_t(text.size()));
    base::utf16::walk(text, [&](char32_t point) { points.push_back(point); },
                      [&](char16_t unit) { points.push_back(char32_t(unit)); });
    return points;
}

base::Error cannotType(std::size_t position, const QString& layoutWords)
{
    return base::Error(QStringLiteral("invalid"),
                       QStringLiteral("Nothing was typed: character %1 of the text cannot be typed on the %2 keyboard "
                                      "layout this JetKVM's computer is set to")
                           .arg(QString::number(position), layoutWords));
}

KeyStroke reportOf(std::uint16_t stroke)
{
    return KeyStroke{std::uint8_t(stroke >> 8), {std::uint8_t(stroke & 0xFF)}};
}

} // namespace

std::span<const KeyboardLayout> keyboardLayouts()
{
    return layouts;
}

const KeyboardLayout* findLayout(QStringView name)
{
    for (const KeyboardLayout& each : layouts)
        if (name == QLatin1String(each.code))
            return &each;
    return nullptr;
}

QString layoutNameOf(const json::Value& answer)
{
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z]{2,3}(?:[-_][A-Za-z0-9]{1,8}){0,3}\\z"));
    if (answer.kind == json::Kind::String) {
        if (answer.text.isEmpty())
            return QStringLiteral("en-US");
        if (shape.match(answer.text).hasMatch()) {
            const QString name = QString(answer.text).replace(u'_', u'-');
            // The JetKVM stores its Belgian layout by the names of its own tables: "be_FR" (0.4.x),
            // from the file "fr_BE" it is built of.
            if (name == u"be-FR" || name == u"fr-BE")
                return QStringLiteral("nl-BE");
            return name;
        }
    }
    const QString said = json::shortText(answer, layoutNameTextLimit);
    return u'(' + (said.isEmpty() ? QStringLiteral("none") : said) + u')';
}

base::Result<std::vector<KeyStroke>> keyReportsFor(const QString& text, const QString& layout)
{
    const std::vector<char32_t> written = codePointsOf(text);
    if (written.empty() || written.size() > std::size_t(mostTypedCharacters))
        return base::Error(QStringLiteral("invalid"),
                           QStringLiteral("Text must be 1 to %1 characters").arg(mostTypedCharacters));
    std::vector<char32_t> points;
    points.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!(written[i] == U'\r' && i + 1 < written.size() && written[i + 1] == U'\n'))
            points.push_back(written[i]);

    std::vector<KeyStroke> reports;
    reports.reserve(points.size());
    if (layout == u"en-US") {
        for (std::size_t at = 0; at < points.size(); ++at) {
            const char32_t point = points[at];
            base::Result<std::vector<KeyStroke>> strokes = usKeyStrokes(QString::fromUcs4(&point, 1));
            if (!strokes || strokes->size() != 1)
                return cannotType(at + 1, QStringLiteral("US"));
            reports.push_back(std::move(strokes->front()));
        }
        return reports;
    }

    const KeyboardLayout* table = findLayout(layout);
    if (!table)
        return base::Error(QStringLiteral("invalid"),
                           QStringLiteral("Nothing was typed: this JetKVM's computer is set to the keyboard layout %1, "
                                          "which Zorv has no table for")
                               .arg(layout));
    const LayoutCharacter* begin = table->characters;
    const LayoutCharacter* end = begin + table->count;
    for (std::size_t at = 0; at < points.size(); ++at) {
        const auto found = std::lower_bound(begin, end, points[at], [](const LayoutCharacter& row, char32_t point) {
            return row.codePoint < point;
        });
        if (found == end || found->codePoint != points[at])
            return cannotType(at + 1, QLatin1String(table->displayName));
        for (int stroke = 0; stroke < found->strokeCount; ++stroke)
            reports.push_back(reportOf(found->strokes[std::size_t(stroke)]));
    }
    return reports;
}

} // namespace zorv::core
