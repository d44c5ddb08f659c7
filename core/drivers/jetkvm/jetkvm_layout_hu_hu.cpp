// The Hungarian keyboard layout ("hu-HU"): the characters of its base, Shift, AltGr and AltGr+Shift levels,
// Tab, Enter and space, and what one dead key followed by a letter or the space bar gives. Its dead keys:
// circumflex (AltGr with 20), diaeresis (AltGr with 2D), ring (AltGr with 22), acute (AltGr with 26),
// cedilla (AltGr with 2E), breve (AltGr with 21), ogonek (AltGr with 23), caron (AltGr with 1F), double
// acute (AltGr with 27), dot above (AltGr with 25). Usages in hexadecimal, the modifier bits in the high
// byte.
#include "core/drivers/jetkvm/jetkvm_layout_tables.h"

namespace zorv::core::layout_tables {

const std::array<LayoutCharacter, 190> hungarian{{
    key(U'\t', 0x002B), key(U'\n', 0x0028), key(U' ', 0x002C), key(U'!', 0x0221),
    key(U'"', 0x021F), key(U'#', 0x401B), key(U'$', 0x4033), key(U'%', 0x0222),
    key(U'&', 0x4006), key(U'\'', 0x021E), key(U'(', 0x0225), key(U')', 0x0226),
    key(U'*', 0x4038), key(U'+', 0x0220), key(U',', 0x0036), key(U'-', 0x0038),
    key(U'.', 0x0037), key(U'/', 0x0223), key(U'0', 0x0035), key(U'1', 0x001E),
    key(U'2', 0x001F), key(U'3', 0x0020), key(U'4', 0x0021), key(U'5', 0x0022),
    key(U'6', 0x0023), key(U'7', 0x0024), key(U'8', 0x0025), key(U'9', 0x0026),
    key(U':', 0x0237), key(U';', 0x4036), key(U'<', 0x4010), key(U'=', 0x0224),
    key(U'>', 0x401D), key(U'?', 0x0236), key(U'@', 0x4019), key(U'A', 0x0204),
    key(U'B', 0x0205), key(U'C', 0x0206), key(U'D', 0x0207), key(U'E', 0x0208),
    key(U'F', 0x0209), key(U'G', 0x020A), key(U'H', 0x020B), key(U'I', 0x020C),
    key(U'J', 0x020D), key(U'K', 0x020E), key(U'L', 0x020F), key(U'M', 0x0210),
    key(U'N', 0x0211), key(U'O', 0x0212), key(U'P', 0x0213), key(U'Q', 0x0214),
    key(U'R', 0x0215), key(U'S', 0x0216), key(U'T', 0x0217), key(U'U', 0x0218),
    key(U'V', 0x0219), key(U'W', 0x021A), key(U'X', 0x021B), key(U'Y', 0x021D),
    key(U'Z', 0x021C), key(U'[', 0x4009), key(U'\\', 0x4014), key(U']', 0x400A),
    dead(U'^', 0x4020, 0x002C), key(U'_', 0x0238), key(U'`', 0x4024), key(U'a', 0x0004),
    key(U'b', 0x0005), key(U'c', 0x0006), key(U'd', 0x0007), key(U'e', 0x0008),
    key(U'f', 0x0009), key(U'g', 0x000A), key(U'h', 0x000B), key(U'i', 0x000C),
    key(U'j', 0x000D), key(U'k', 0x000E), key(U'l', 0x000F), key(U'm', 0x0010),
    key(U'n', 0x0011), key(U'o', 0x0012), key(U'p', 0x0013), key(U'q', 0x0014),
    key(U'r', 0x0015), key(U's', 0x0016), key(U't', 0x0017), key(U'u', 0x0018),
    key(U'v', 0x0019), key(U'w', 0x001A), key(U'x', 0x001B), key(U'y', 0x001D),
    key(U'z', 0x001C), key(U'{', 0x4005), key(U'|', 0x401A), key(U'}', 0x4011),
    key(U'~', 0x401E), key(U'¤', 0x4031), key(U'§', 0x0235), dead(U'¨', 0x402D, 0x002C),
    dead(U'°', 0x4022, 0x002C), dead(U'´', 0x4026, 0x002C), dead(U'¸', 0x402E, 0x002C), key(U'Á', 0x0234),
    dead(U'Â', 0x4020, 0x0204), key(U'Ä', 0x4008), dead(U'Ç', 0x402E, 0x0206), key(U'É', 0x0233),
    dead(U'Ë', 0x402D, 0x0208), key(U'Í', 0x0264), dead(U'Î', 0x4020, 0x020C), key(U'Ó', 0x022E),
    dead(U'Ô', 0x4020, 0x0212), key(U'Ö', 0x0227), key(U'×', 0x4030), key(U'Ú', 0x0230),
    key(U'Ü', 0x022D), dead(U'Ý', 0x4026, 0x021D), key(U'ß', 0x4034), key(U'á', 0x0034),
    dead(U'â', 0x4020, 0x0004), key(U'ä', 0x4004), dead(U'ç', 0x402E, 0x0006), key(U'é', 0x0033),
    dead(U'ë', 0x402D, 0x0008), key(U'í', 0x0064), dead(U'î', 0x4020, 0x000C), key(U'ó', 0x002E),
    dead(U'ô', 0x4020, 0x0012), key(U'ö', 0x0027), key(U'÷', 0x402F), key(U'ú', 0x0030),
    key(U'ü', 0x002D), dead(U'ý', 0x4026, 0x001D), dead(U'Ă', 0x4021, 0x0204), dead(U'ă', 0x4021, 0x0004),
    dead(U'Ą', 0x4023, 0x0204), dead(U'ą', 0x4023, 0x0004), dead(U'Ć', 0x4026, 0x0206), dead(U'ć', 0x4026, 0x0006),
    dead(U'Č', 0x401F, 0x0206), dead(U'č', 0x401F, 0x0006), dead(U'Ď', 0x401F, 0x0207), dead(U'ď', 0x401F, 0x0007),
    key(U'Đ', 0x4007), key(U'đ', 0x4016), dead(U'Ę', 0x4023, 0x0208), dead(U'ę', 0x4023, 0x0008),
    dead(U'Ě', 0x401F, 0x0208), dead(U'ě', 0x401F, 0x0008), dead(U'Ĺ', 0x4026, 0x020F), dead(U'ĺ', 0x4026, 0x000F),
    dead(U'Ľ', 0x401F, 0x020F), dead(U'ľ', 0x401F, 0x000F), key(U'Ł', 0x400F), key(U'ł', 0x400E),
    dead(U'Ń', 0x4026, 0x0211), dead(U'ń', 0x4026, 0x0011), dead(U'Ň', 0x401F, 0x0211), dead(U'ň', 0x401F, 0x0011),
    key(U'Ő', 0x022F), key(U'ő', 0x002F), dead(U'Ŕ', 0x4026, 0x0215), dead(U'ŕ', 0x4026, 0x0015),
    dead(U'Ř', 0x401F, 0x0215), dead(U'ř', 0x401F, 0x0015), dead(U'Ś', 0x4026, 0x0216), dead(U'ś', 0x4026, 0x0016),
    dead(U'Ş', 0x402E, 0x0216), dead(U'ş', 0x402E, 0x0016), dead(U'Š', 0x401F, 0x0216), dead(U'š', 0x401F, 0x0016),
    dead(U'Ť', 0x401F, 0x0217), dead(U'ť', 0x401F, 0x0017), dead(U'Ů', 0x4022, 0x0218), dead(U'ů', 0x4022, 0x0018),
    key(U'Ű', 0x0231), key(U'ű', 0x0031), dead(U'Ź', 0x4026, 0x021C), dead(U'ź', 0x4026, 0x001C),
    dead(U'Ż', 0x4025, 0x021C), dead(U'ż', 0x4025, 0x001C), dead(U'Ž', 0x401F, 0x021C), dead(U'ž', 0x401F, 0x001C),
    dead(U'ˇ', 0x401F, 0x002C), dead(U'˘', 0x4021, 0x002C), dead(U'˙', 0x4025, 0x002C), dead(U'˛', 0x4023, 0x002C),
    dead(U'˝', 0x4027, 0x002C), key(U'€', 0x4018),
}};

} // namespace zorv::core::layout_tables
