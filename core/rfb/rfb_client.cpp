#include "core/rfb/rfb_client.h"

#include "base/error.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zorv::rfb {

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t be16(const std::uint8_t* p)
{
    return std::uint16_t((p[0] << 8) | p[1]);
}

bool known(std::int32_t encoding)
{
    switch (encoding) {
    case encodingTight:
    case encodingZrle:
    case encodingHextile:
    case encodingCopyRect:
    case encodingRaw:
    case encodingDevozidSize:
    case encodingJpegQuality8:
        return true;
    default:
        return false;
    }
}

// A security type as messages write it: its name and number, or its number alone.
std::string typeWord(std::uint32_t type)
{
    const char* name = nullptr;
    switch (type) {
    case 5: name = "RA2"; break;
    case 6: name = "RA2ne"; break;
    case 16: name = "Tight"; break;
    case 17: name = "Ultra"; break;
    case 18: name = "TLS"; break;
    case 19: name = "VeNCrypt"; break;
    case 20: name = "SASL"; break;
    case 21: name = "MD5"; break;
    case 22: name = "xvp"; break;
    case 30: name = "Apple remote desktop"; break;
    default: break;
    }
    const std::string number = "type " + std::to_string(type);
    return name ? std::string(name) + ", " + number : number;
}

const char* notSpoken = "the server asks for a way of signing in this program does not speak (";
const char* noPassword = "the server asks for a password, and none is saved for it";
// The most offered types a refusal names; the rest are counted.
constexpr std::size_t shownTypes = 8;

// The server's reason cleaned: printable words joined by single spaces, about 200 characters.
std::string cleanReason(const std::uint8_t* bytes, std::size_t length)
{
    std::string text;
    bool gap = false;
    for (std::size_t i = 0; i < length && text.size() < 200; ++i) {
        const std::uint8_t c = bytes[i];
        if (c >= 33 && c <= 126) {
            if (gap && !text.empty())
                text.push_back(' ');
            gap = false;
            text.push_back(char(c));
        } else {
            gap = true;
        }
    }
    return text.empty() ? std::string("no reason given") : text;
}

} // namespace

Client::Client(Options given) : options(std::move(given))
{
    for (std::int32_t encoding : options.encodings) {
        if (!known(encoding))
            continue;
        if (options.plainOnly != 0 && encoding != encodingRaw && encoding != encodingCopyRect
            && encoding != encodingDevozidSize)
            continue;
        if (encoding == encodingJpegQuality8 && !options.jpeg)
            continue;
        if (std::find(encodingsInUse_.begin(), encodingsInUse_.end(), encoding) != encodingsInUse_.end())
            continue;
        encodingsInUse_.push_back(encoding);
    }
    if (std::find(encodingsInUse_.begin(), encodingsInUse_.end(), encodingRaw) == encodingsInUse_.end())
        encodingsInUse_.push_back(encodingRaw);
}

Client::~Client() = default;

std::int64_t Client::clockNow() const
{
    if (options.now)
        return options.now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t Client::clockCpu() const
{
    return options.cpu ? options.cpu() : clockNow();
}

void Client::send(const void* bytes, std::size_t n)
{
    output.append(static_cast<const char*>(bytes), qsizetype(n));
}

Client::Step Client::fail(base::Error error)
{
    phase_ = 10;
    borrowed = nullptr;
    input.clear();
    input.shrink_to_fit();
    readPos = 0;
    scratch.clear();
    scratch.shrink_to_fit();
    return error;
}

Client::Step Client::failWith(const char* code, std::string message)
{
    return fail(base::Error(std::string(code), std::move(message)));
}

std::optional<base::Error> Client::feed(const std::uint8_t* data, std::size_t size, std::int64_t nowMs)
{
    if (phase_ == 10)
        return base::Error("protocol", "the connection to the server is over");
    lastFeed = nowMs;
    // Something left over (a message cut by the last feed): the new bytes join it a piece at a
    // time, each piece twice the last, until what is unread lies wholly in the new bytes; from
    // there on they are read where they lie. A small tile needs a small piece, and a rectangle
    // of many feeds no more copies than one.
    std::size_t joined = 0;
    for (std::size_t piece = std::max<std::size_t>(4096, unread()); readPos < input.size() && joined < size; piece *= 2) {
        const std::size_t n = std::min(piece, size - joined);
        input.insert(input.end(), data + joined, data + joined + n);
        joined += n;
        if (auto failure = pump())
            return failure;
        if (unread() <= n) {
            joined -= unread();
            input.clear();
            readPos = 0;
        }
    }
    if (joined == size)
        return std::nullopt;
    // Nothing left over: the bytes are read where they lie, and only what remains is copied.
    input.clear();
    readPos = 0;
    borrowed = data + joined;
    borrowedSize = size - joined;
    borrowedAt = 0;
    std::optional<base::Error> result = pump();
    if (borrowed) {
        input.assign(borrowed + borrowedAt, borrowed + borrowedSize);
        borrowed = nullptr;
    }
    return result;
}

std::optional<std::array<std::uint8_t, 16>> Client::challenge() const
{
    if (phase_ == 4 && challengeWaits)
        return challenge_;
    return std::nullopt;
}

std::optional<base::Error> Client::answerChallenge(const std::uint8_t* data, std::size_t size, std::int64_t nowMs)
{
    if (phase_ != 4 || !challengeWaits || size != 16)
        return failWith("protocol", "an answer to a challenge the server did not ask");
    send(data, 16);
    challengeWaits = false;
    challenge_.fill(0);
    phase_ = 5;
    lastFeed = nowMs;
    return pump();
}

QByteArray Client::takeOutput()
{
    QByteArray taken;
    taken.swap(output);
    return taken;
}

Client::Changes Client::takeChanges()
{
    Changes taken{std::move(changed), resized};
    changed.clear();
    resized = false;
    return taken;
}

Client::Step Client::pump()
{
    if (!budgetStarted) {
        budgetStarted = true;
        credit = options.cap;
        creditTime = clockNow();
    }
    lastWall = clockNow();
    lastCpu = clockCpu();
    workSinceClocks = 0;
    for (;;) {
        bool progressed = false;
        Step failure;
        if (phase_ < 9)
            failure = handshakeStep(progressed);
        else if (phase_ == 9)
            failure = messageStep(progressed);
        else
            break;
        if (failure) {
            if (phase_ != 10)
                return fail(std::move(*failure));
            return failure;
        }
        if (messageState == 0)
            partialSince_.reset();
        if (!progressed)
            break;
    }
    if (phase_ == 9 && (messageState != 0 || unread() > 0)) {
        if (!partialSince_)
            partialSince_ = lastFeed;
    } else {
        partialSince_.reset();
    }
    compact();
    return std::nullopt;
}

void Client::compact()
{
    if (borrowed) {
        // What is left of the borrowed bytes is copied once they are read; input is empty.
        if (input.capacity() > 4194304)
            std::vector<std::uint8_t>().swap(input);
    } else if (readPos == input.size()) {
        input.clear();
        readPos = 0;
    } else if (readPos >= 1048576 || readPos >= input.size() / 2) {
        input.erase(input.begin(), input.begin() + std::ptrdiff_t(readPos));
        readPos = 0;
    }
    if (input.capacity() > 4194304 && unread() <= 2097152) {
        std::vector<std::uint8_t> smaller(unreadData(), unreadData() + unread());
        input.swap(smaller);
        readPos = 0;
    }
    if (scratch.capacity() > 4194304) {
        scratch.clear();
        scratch.shrink_to_fit();
    }
}

void Client::sendClientInit()
{
    const std::uint8_t shared = 1;
    send(&shared, 1);
}

void Client::sendFormatAndEncodings()
{
    std::uint8_t format[20] = {0};
    if (options.plainOnly == 1) {
        const std::uint8_t f[16] = {16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0};
        std::memcpy(format + 4, f, 16);
    } else {
        const std::uint8_t f[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0};
        std::memcpy(format + 4, f, 16);
    }
    send(format, 20);
    std::vector<std::uint8_t> encodings{2, 0, std::uint8_t(encodingsInUse_.size() >> 8),
                                        std::uint8_t(encodingsInUse_.size())};
    for (std::int32_t e : encodingsInUse_) {
        const std::uint32_t u = std::uint32_t(e);
        encodings.insert(encodings.end(), {std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8), std::uint8_t(u)});
    }
    send(encodings.data(), encodings.size());
}

Client::Step Client::chosen(std::uint8_t type)
{
    securityType = type;
    if (type == 2) {
        phase_ = 4;
    } else if (version_ == 8) {
        phase_ = 5;
    } else {
        sendClientInit();
        phase_ = 7;
    }
    return std::nullopt;
}

Client::Step Client::readReason(bool& progressed)
{
    const auto newline = pendingFailure.find('\n');
    const std::string code = pendingFailure.substr(0, newline);
    const std::string sentence = pendingFailure.substr(newline + 1);
    if (expected == 0) {
        if (unread() < 4)
            return std::nullopt;
        const std::uint32_t length = be32(unreadData());
        if (length > 1024)
            return failWith("limit", "the server gives a reason of " + std::to_string(length) + " bytes, which is no reason");
        consume(4);
        progressed = true;
        if (length == 0)
            return failWith(code.c_str(), sentence + "no reason given");
        expected = length;
        return std::nullopt;
    }
    if (unread() < expected)
        return std::nullopt;
    return failWith(code.c_str(), sentence + cleanReason(unreadData(), std::size_t(expected)));
}

Client::Step Client::handshakeStep(bool& progressed)
{
    switch (phase_) {
    case 0: {
        if (unread() < 12)
            return std::nullopt;
        const std::uint8_t* g = unreadData();
        const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
        const bool rfb = std::memcmp(g, "RFB ", 4) == 0 && digit(g[4]) && digit(g[5]) && digit(g[6])
            && g[7] == '.' && digit(g[8]) && digit(g[9]) && digit(g[10]) && g[11] == '\n';
        if (!rfb)
            return failWith("protocol", "what answers is not a VNC server (its greeting is not RFB)");
        const int major = (g[4] - '0') * 100 + (g[5] - '0') * 10 + (g[6] - '0');
        int minor = (g[8] - '0') * 100 + (g[9] - '0') * 10 + (g[10] - '0');
        const std::string greeting(reinterpret_cast<const char*>(g), 12);
        if (std::find(options.greetingsAs38.begin(), options.greetingsAs38.end(), greeting) != options.greetingsAs38.end())
            minor = 8;
        else if (major != 3)
            return failWith("unsupported", "the server speaks RFB " + std::to_string(major) + "." + std::to_string(minor)
                                               + ", which this program does not");
        version_ = minor >= 8 ? 8 : minor == 7 ? 7 : 3;
        consume(12);
        progressed = true;
        const std::string answer = "RFB 003.00" + std::to_string(version_) + "\n";
        send(answer.data(), answer.size());
        phase_ = version_ == 3 ? 1 : 2;
        return std::nullopt;
    }
    case 1: {
        if (unread() < 4)
            return std::nullopt;
        const std::uint32_t t = be32(unreadData());
        if (t == 0) {
            consume(4);
            progressed = true;
            pendingFailure = "refused\nthe server refused the connection: ";
            expected = 0;
            phase_ = 6;
            return std::nullopt;
        }
        if (t < 256 && std::find(options.securityTypes.begin(), options.securityTypes.end(), std::uint8_t(t)) != options.securityTypes.end()) {
            consume(4);
            progressed = true;
            return chosen(std::uint8_t(t));
        }
        if (t == 2)
            return failWith("no_password", noPassword);
        return failWith("unsupported", notSpoken + typeWord(t) + ")");
    }
    case 2: {
        if (unread() < 1)
            return std::nullopt;
        const std::uint8_t n = unreadData()[0];
        consume(1);
        progressed = true;
        expected = n;
        if (n == 0) {
            pendingFailure = "refused\nthe server refused the connection: ";
            phase_ = 6;
        } else {
            phase_ = 3;
        }
        return std::nullopt;
    }
    case 3: {
        if (unread() < expected)
            return std::nullopt;
        const std::uint8_t* list = unreadData();
        const std::size_t n = std::size_t(expected);
        const auto offered = [&](std::uint8_t type) {
            return std::find(list, list + n, type) != list + n
                && std::find(options.securityTypes.begin(), options.securityTypes.end(), type) != options.securityTypes.end();
        };
        std::uint8_t type = offered(1) ? 1 : offered(2) ? 2 : 0;
        if (!type) {
            // VNC Authentication is taken only with a saved password.
            if (std::find(list, list + n, std::uint8_t(2)) != list + n)
                return failWith("no_password", noPassword);
            std::vector<std::uint8_t> types(list, list + n);
            std::sort(types.begin(), types.end());
            types.erase(std::unique(types.begin(), types.end()), types.end());
            std::string joined;
            const std::size_t named = std::min<std::size_t>(types.size(), shownTypes);
            for (std::size_t i = 0; i < named; ++i)
                joined += (joined.empty() ? "" : ", ") + typeWord(types[i]);
            if (types.size() > named)
                joined += " and " + std::to_string(types.size() - named) + " more";
            return failWith("unsupported", notSpoken + joined + ")");
        }
        consume(n);
        progressed = true;
        expected = 0;
        send(&type, 1);
        return chosen(type);
    }
    case 4: {
        if (challengeWaits || unread() < 16)
            return std::nullopt;
        std::memcpy(challenge_.data(), unreadData(), 16);
        challengeWaits = true;
        consume(16);
        progressed = true;
        return std::nullopt;
    }
    case 5: {
        if (unread() < 4)
            return std::nullopt;
        const std::uint32_t r = be32(unreadData());
        consume(4);
        progressed = true;
        if (r == 0) {
            sendClientInit();
            phase_ = 7;
            return std::nullopt;
        }
        if (r == 1) {
            const char* code = securityType == 2 ? "auth" : "refused";
            if (version_ == 8) {
                pendingFailure = std::string(code) + "\n";
                expected = 0;
                phase_ = 6;
                return std::nullopt;
            }
            return failWith(code, "the server rejected the password");
        }
        if (r == 2)
            return failWith("refused", "the server says there were too many failed sign-ins, and shuts this address out for a while");
        return failWith("protocol", "the server answered the sign-in with " + std::to_string(r) + ", which means nothing");
    }
    case 6:
        return readReason(progressed);
    case 7: {
        if (unread() < 24)
            return std::nullopt;
        const std::uint8_t* init = unreadData();
        const std::uint32_t nameLength = be32(init + 20);
        if (nameLength > 1024)
            return failWith("limit", "the server gives itself a name of " + std::to_string(nameLength) + " bytes, which is no name");
        if (auto failure = setScreenSize(be16(init), be16(init + 2)))
            return failure;
        consume(24);
        progressed = true;
        expected = nameLength;
        phase_ = 8;
        return std::nullopt;
    }
    case 8: {
        if (unread() < expected)
            return std::nullopt;
        name_.assign(reinterpret_cast<const char*>(unreadData()), std::size_t(expected));
        consume(std::size_t(expected));
        progressed = true;
        expected = 0;
        sendFormatAndEncodings();
        phase_ = 9;
        messageState = 0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

Client::Step Client::setScreenSize(int width, int height)
{
    if (width < 1 || width > 8192 || height < 1 || height > 8192 || std::int64_t(width) * height > 16000000)
        return failWith("limit", "a screen of " + std::to_string(width) + " by " + std::to_string(height)
                                     + " pixels, which is more than this program shows");
    if (width == width_ && height == height_)
        return std::nullopt;
    std::vector<std::uint8_t> fresh(std::size_t(width) * height * 3, 0);
    const int rows = std::min(height, height_);
    const std::size_t rowBytes = std::size_t(std::min(width, width_)) * 3;
    for (int r = 0; r < rows; ++r)
        std::memcpy(fresh.data() + std::size_t(r) * width * 3, pixels_.data() + std::size_t(r) * width_ * 3, rowBytes);
    pixels_.swap(fresh);
    const bool hadPicture = width_ > 0;
    width_ = width;
    height_ = height;
    if (hadPicture) {
        resized = true;
        changed.assign(1, bmc::aspeed::Rect{0, 0, width, height});
    }
    return std::nullopt;
}

} // namespace zorv::rfb
