#include "core/bmc/usb_reports.h"

#include "core/bmc/console_messages.h"

#include <algorithm>
#include <cstring>

namespace zorv::core {

namespace {

constexpr std::size_t packetHead = 32;

void putU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

std::uint8_t signedByte(int value)
{
    return std::uint8_t(std::int8_t(std::clamp(value, -127, 127)));
}

} // namespace

std::vector<std::uint8_t> buildUsbReport(const UsbDevice& device, int sequence,
    const std::uint8_t* report, std::size_t size)
{
    std::vector<std::uint8_t> packet(packetHead + 1 + size, 0);
    std::memcpy(packet.data(), "IUSB    ", 8);
    packet[8] = 1;
    packet[10] = 32;
    putU32(packet.data() + 12, std::uint32_t(size + 1));
    packet[17] = device[0];
    packet[18] = device[1];
    packet[19] = 0x80;
    packet[20] = device[2];
    packet[21] = device[3];
    putU32(packet.data() + 24, std::uint32_t(sequence) & 0x7FFFFFFFu);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < packetHead; ++i)
        sum = std::uint8_t(sum + packet[i]);
    packet[11] = std::uint8_t(-sum);
    packet[packetHead] = std::uint8_t(size);
    if (size > 0)
        std::memcpy(packet.data() + packetHead + 1, report, size);
    return buildConsoleMessage(1, 0, packet.data(), packet.size());
}

std::vector<std::uint8_t> buildKeyboardReport(std::uint8_t modifiers, const std::uint8_t* keys,
    std::size_t count, int sequence)
{
    std::uint8_t report[8] = {modifiers, 0, 0, 0, 0, 0, 0, 0};
    if (count > 0)
        std::memcpy(report + 2, keys, std::min<std::size_t>(count, 6));
    return buildUsbReport(usbKeyboard, sequence, report, sizeof report);
}

std::vector<std::uint8_t> buildAbsolutePointerReport(std::uint8_t buttons, int x, int y, int wheel,
    int sequence)
{
    const auto cx = std::uint16_t(std::clamp(x, 0, 32767));
    const auto cy = std::uint16_t(std::clamp(y, 0, 32767));
    const std::uint8_t report[6] = {buttons, std::uint8_t(cx), std::uint8_t(cx >> 8), std::uint8_t(cy),
                                    std::uint8_t(cy >> 8), signedByte(wheel)};
    return buildUsbReport(usbPointer, sequence, report, sizeof report);
}

std::vector<std::uint8_t> buildRelativePointerReport(std::uint8_t buttons, int dx, int dy, int wheel,
    int sequence)
{
    const std::uint8_t report[4] = {buttons, signedByte(dx), signedByte(dy), signedByte(wheel)};
    return buildUsbReport(usbPointer, sequence, report, sizeof report);
}

} // namespace zorv::core
