// The Russian keyboard layout ("ru-RU"): the characters of its base, Shift, AltGr and AltGr+Shift levels,
// Tab, Enter and space, and what one dead key followed by a letter or the space bar gives. It has no dead
// keys. Usages in hexadecimal, the modifier bits in the high byte.
#include "core/drivers/jetkvm/jetkvm_layout_tables.h"

namespace zorv::core::layout_tables {

const std::array<LayoutCharacter, 98> russian{{
    key(U'\t', 0x002B), key(U'\n', 0x0028), key(U' ', 0x002C), key(U'!', 0x021E),
    key(U'"', 0x021F), key(U'%', 0x0222), key(U'(', 0x0226), key(U')', 0x0227),
    key(U'*', 0x0225), key(U'+', 0x022E), key(U',', 0x0238), key(U'-', 0x002D),
    key(U'.', 0x0038), key(U'/', 0x0231), key(U'0', 0x0027), key(U'1', 0x001E),
    key(U'2', 0x001F), key(U'3', 0x0020), key(U'4', 0x0021), key(U'5', 0x0022),
    key(U'6', 0x0023), key(U'7', 0x0024), key(U'8', 0x0025), key(U'9', 0x0026),
    key(U':', 0x0223), key(U';', 0x0221), key(U'=', 0x002E), key(U'?', 0x0224),
    key(U'\\', 0x0031), key(U'_', 0x022D), key(U'Ё', 0x0235), key(U'А', 0x0209),
    key(U'Б', 0x0236), key(U'В', 0x0207), key(U'Г', 0x0218), key(U'Д', 0x020F),
    key(U'Е', 0x0217), key(U'Ж', 0x0233), key(U'З', 0x0213), key(U'И', 0x0205),
    key(U'Й', 0x0214), key(U'К', 0x0215), key(U'Л', 0x020E), key(U'М', 0x0219),
    key(U'Н', 0x021C), key(U'О', 0x020D), key(U'П', 0x020A), key(U'Р', 0x020B),
    key(U'С', 0x0206), key(U'Т', 0x0211), key(U'У', 0x0208), key(U'Ф', 0x0204),
    key(U'Х', 0x022F), key(U'Ц', 0x021A), key(U'Ч', 0x021B), key(U'Ш', 0x020C),
    key(U'Щ', 0x0212), key(U'Ъ', 0x0230), key(U'Ы', 0x0216), key(U'Ь', 0x0210),
    key(U'Э', 0x0234), key(U'Ю', 0x0237), key(U'Я', 0x021D), key(U'а', 0x0009),
    key(U'б', 0x0036), key(U'в', 0x0007), key(U'г', 0x0018), key(U'д', 0x000F),
    key(U'е', 0x0017), key(U'ж', 0x0033), key(U'з', 0x0013), key(U'и', 0x0005),
    key(U'й', 0x0014), key(U'к', 0x0015), key(U'л', 0x000E), key(U'м', 0x0019),
    key(U'н', 0x001C), key(U'о', 0x000D), key(U'п', 0x000A), key(U'р', 0x000B),
    key(U'с', 0x0006), key(U'т', 0x0011), key(U'у', 0x0008), key(U'ф', 0x0004),
    key(U'х', 0x002F), key(U'ц', 0x001A), key(U'ч', 0x001B), key(U'ш', 0x000C),
    key(U'щ', 0x0012), key(U'ъ', 0x0030), key(U'ы', 0x0016), key(U'ь', 0x0010),
    key(U'э', 0x0034), key(U'ю', 0x0037), key(U'я', 0x001D), key(U'ё', 0x0035),
    key(U'₽', 0x4025), key(U'№', 0x0220),
}};

} // namespace zorv::core::layout_tables
