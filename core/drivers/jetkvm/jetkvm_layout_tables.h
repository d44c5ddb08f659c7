#pragma once

// The tables of the keyboard layouts, one file each, and the two ways a row is written.
#include "core/drivers/jetkvm/jetkvm_layouts.h"

#include <array>

namespace zorv::core::layout_tables {

// A character typed by one stroke.
constexpr LayoutCharacter key(char32_t character, std::uint16_t stroke)
{
    return LayoutCharacter{character, {stroke, 0}, 1};
}

// A character typed by a dead key, then the base letter or the space bar.
constexpr LayoutCharacter dead(char32_t character, std::uint16_t deadKey, std::uint16_t then)
{
    return LayoutCharacter{character, {deadKey, then}, 2};
}

extern const std::array<LayoutCharacter, 232> czech; // "cs-CZ"
extern const std::array<LayoutCharacter, 160> danish; // "da-DK"
extern const std::array<LayoutCharacter, 156> swissGerman; // "de-CH"
extern const std::array<LayoutCharacter, 144> german; // "de-DE"
extern const std::array<LayoutCharacter, 111> unitedKingdom; // "en-UK"
extern const std::array<LayoutCharacter, 157> spanish; // "es-ES"
extern const std::array<LayoutCharacter, 155> swissFrench; // "fr-CH"
extern const std::array<LayoutCharacter, 144> french; // "fr-FR"
extern const std::array<LayoutCharacter, 190> hungarian; // "hu-HU"
extern const std::array<LayoutCharacter, 106> italian; // "it-IT"
extern const std::array<LayoutCharacter, 97> japanese; // "ja-JP"
extern const std::array<LayoutCharacter, 159> norwegian; // "nb-NO"
extern const std::array<LayoutCharacter, 156> belgianFrench; // "nl-BE"
extern const std::array<LayoutCharacter, 116> polishProgrammers; // "pl-PL"
extern const std::array<LayoutCharacter, 157> portuguese; // "pt-PT"
extern const std::array<LayoutCharacter, 98> russian; // "ru-RU"
extern const std::array<LayoutCharacter, 190> slovenian; // "sl-SI"
extern const std::array<LayoutCharacter, 156> swedish; // "sv-SE"

} // namespace zorv::core::layout_tables
