// The German keyboard layout ("de-DE"): the characters of its base, Shift, AltGr and AltGr+Shift levels,
// Tab, Enter and space, and what one dead key followed by a letter or the space bar gives. Its dead keys:
// circumflex (35), grave (Shift with 2E), acute (2E). Usages in hexadecimal, the modifier bits in the high
// byte.
#include "core/drivers/jetkvm/jetkvm_layout_tables.h"

namespace zorv::core::layout_tables {

const std::array<LayoutCharacter, 144> german{{
    key(U'\t', 0x002B), key(U'\n', 0x0028), key(U' ', 0x002C), key(U'!', 0x021E),
    key(U'"', 0x021F), key(U'#', 0x0031), key(U'$', 0x0221), key(U'%', 0x0222),
    key(U'&', 0x0223), key(U'\'', 0x0231), key(U'(', 0x0225), key(U')', 0x0226),
    key(U'*', 0x0230), key(U'+', 0x0030), key(U',', 0x0036), key(U'-', 0x0038),
    key(U'.', 0x0037), key(U'/', 0x0224), key(U'0', 0x0027), key(U'1', 0x001E),
    key(U'2', 0x001F), key(U'3', 0x0020), key(U'4', 0x0021), key(U'5', 0x0022),
    key(U'6', 0x0023), key(U'7', 0x0024), key(U'8', 0x0025), key(U'9', 0x0026),
    key(U':', 0x0237), key(U';', 0x0236), key(U'<', 0x0064), key(U'=', 0x0227),
    key(U'>', 0x0264), key(U'?', 0x022D), key(U'@', 0x4014), key(U'A', 0x0204),
    key(U'B', 0x0205), key(U'C', 0x0206), key(U'D', 0x0207), key(U'E', 0x0208),
    key(U'F', 0x0209), key(U'G', 0x020A), key(U'H', 0x020B), key(U'I', 0x020C),
    key(U'J', 0x020D), key(U'K', 0x020E), key(U'L', 0x020F), key(U'M', 0x0210),
    key(U'N', 0x0211), key(U'O', 0x0212), key(U'P', 0x0213), key(U'Q', 0x0214),
    key(U'R', 0x0215), key(U'S', 0x0216), key(U'T', 0x0217), key(U'U', 0x0218),
    key(U'V', 0x0219), key(U'W', 0x021A), key(U'X', 0x021B), key(U'Y', 0x021D),
    key(U'Z', 0x021C), key(U'[', 0x4025), key(U'\\', 0x402D), key(U']', 0x4026),
    dead(U'^', 0x0035, 0x002C), key(U'_', 0x0238), dead(U'`', 0x022E, 0x002C), key(U'a', 0x0004),
    key(U'b', 0x0005), key(U'c', 0x0006), key(U'd', 0x0007), key(U'e', 0x0008),
    key(U'f', 0x0009), key(U'g', 0x000A), key(U'h', 0x000B), key(U'i', 0x000C),
    key(U'j', 0x000D), key(U'k', 0x000E), key(U'l', 0x000F), key(U'm', 0x0010),
    key(U'n', 0x0011), key(U'o', 0x0012), key(U'p', 0x0013), key(U'q', 0x0014),
    key(U'r', 0x0015), key(U's', 0x0016), key(U't', 0x0017), key(U'u', 0x0018),
    key(U'v', 0x0019), key(U'w', 0x001A), key(U'x', 0x001B), key(U'y', 0x001D),
    key(U'z', 0x001C), key(U'{', 0x4024), key(U'|', 0x4064), key(U'}', 0x4027),
    key(U'~', 0x4030), key(U'§', 0x0220), key(U'°', 0x0235), key(U'²', 0x401F),
    key(U'³', 0x4020), dead(U'´', 0x002E, 0x002C), key(U'µ', 0x4010), dead(U'À', 0x022E, 0x0204),
    dead(U'Á', 0x002E, 0x0204), dead(U'Â', 0x0035, 0x0204), key(U'Ä', 0x0234), dead(U'È', 0x022E, 0x0208),
    dead(U'É', 0x002E, 0x0208), dead(U'Ê', 0x0035, 0x0208), dead(U'Ì', 0x022E, 0x020C), dead(U'Í', 0x002E, 0x020C),
    dead(U'Î', 0x0035, 0x020C), dead(U'Ò', 0x022E, 0x0212), dead(U'Ó', 0x002E, 0x0212), dead(U'Ô', 0x0035, 0x0212),
    key(U'Ö', 0x0233), dead(U'Ù', 0x022E, 0x0218), dead(U'Ú', 0x002E, 0x0218), dead(U'Û', 0x0035, 0x0218),
    key(U'Ü', 0x022F), dead(U'Ý', 0x002E, 0x021C), key(U'ß', 0x002D), dead(U'à', 0x022E, 0x0004),
    dead(U'á', 0x002E, 0x0004), dead(U'â', 0x0035, 0x0004), key(U'ä', 0x0034), dead(U'è', 0x022E, 0x0008),
    dead(U'é', 0x002E, 0x0008), dead(U'ê', 0x0035, 0x0008), dead(U'ì', 0x022E, 0x000C), dead(U'í', 0x002E, 0x000C),
    dead(U'î', 0x0035, 0x000C), dead(U'ò', 0x022E, 0x0012), dead(U'ó', 0x002E, 0x0012), dead(U'ô', 0x0035, 0x0012),
    key(U'ö', 0x0033), dead(U'ù', 0x022E, 0x0018), dead(U'ú', 0x002E, 0x0018), dead(U'û', 0x0035, 0x0018),
    key(U'ü', 0x002F), dead(U'ý', 0x002E, 0x001C), key(U'ẞ', 0x422D), key(U'€', 0x4008),
}};

} // namespace zorv::core::layout_tables
