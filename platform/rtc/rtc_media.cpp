#include "platform/rtc/rtc_media.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <charconv>
#include <initializer_list>
#include <sstream>

namespace zorv::platform::rtc {

namespace {

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words(const std::string& text, char by = ' ')
{
    std::vector<std::string> out;
    std::string word;
    std::istringstream in(text);
    while (std::getline(in, word, by))
        if (!word.empty())
            out.push_back(word);
    return out;
}

bool readNumber(const std::string& text, int& value)
{
    auto end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end;
}

// "rtpmap:96 H264/90000" with key "rtpmap" and payload type 96 gives "H264/90000".
bool valueFor(const std::string& attribute, const char* key, int payloadType, std::string& value)
{
    std::string head = std::string(key) + ':' + std::to_string(payloadType) + ' ';
    if (attribute.compare(0, head.size(), head) != 0)
        return false;
    value = attribute.substr(head.size());
    return true;
}

} // namespace

bool readMediaDescription(const std::string& text, MediaDescription& into)
{
    MediaDescription media;
    auto lines = splitLines(text);
    if (lines.empty() || lines[0].rfind("m=video ", 0) != 0)
        return false;
    auto fields = words(lines[0].substr(2));
    if (fields.size() < 4 || fields.size() > 3 + 32)
        return false;
    for (size_t i = 3; i < fields.size(); ++i) {
        int pt = -1;
        if (!readNumber(fields[i], pt) || pt < 0 || pt > 127)
            return false;
        media.payloadTypes.push_back(pt);
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("a=", 0) != 0)
            continue;
        std::string attribute = line.substr(2);
        if (attribute.rfind("mid:", 0) == 0)
            media.mid = attribute.substr(4);
        else if (attribute.rfind("rtpmap:", 0) == 0 || attribute.rfind("fmtp:", 0) == 0
                 || attribute.rfind("rtcp-fb:", 0) == 0)
            media.attributes.push_back(attribute);
    }
    for (int pt : media.payloadTypes) {
        bool mapped = false;
        std::string value;
        for (const auto& a : media.attributes)
            mapped = mapped || valueFor(a, "rtpmap", pt, value);
        if (!mapped)
            return false;
    }
    into = std::move(media);
    return true;
}

GstCaps* mediaCaps(const MediaDescription& media)
{
    GstCaps* caps = gst_caps_new_empty();
    for (int pt : media.payloadTypes) {
        GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video",
                                            "payload", G_TYPE_INT, pt, nullptr);
        // webrtcbin writes every structure's a-mid as a line of its own: a section with two
        // payload types would have two mid lines, which no reader takes.
        if (!media.mid.empty() && gst_caps_get_size(caps) == 0)
            gst_structure_set(s, "a-mid", G_TYPE_STRING, media.mid.c_str(), nullptr);
        for (const auto& a : media.attributes) {
            std::string value;
            if (valueFor(a, "rtpmap", pt, value)) {
                auto parts = words(value, '/');
                int rate = 0;
                if (parts.size() >= 2 && readNumber(parts[1], rate)) {
                    gst_structure_set(s, "encoding-name", G_TYPE_STRING, parts[0].c_str(),
                                      "clock-rate", G_TYPE_INT, rate, nullptr);
                }
            } else if (valueFor(a, "fmtp", pt, value)) {
                for (const auto& pair : words(value, ';')) {
                    auto eq = pair.find('=');
                    if (eq == std::string::npos || eq == 0)
                        continue;
                    std::string key = pair.substr(0, eq);
                    while (!key.empty() && key.front() == ' ')
                        key.erase(0, 1);
                    gst_structure_set(s, key.c_str(), G_TYPE_STRING, pair.substr(eq + 1).c_str(),
                                      nullptr);
                }
            } else if (valueFor(a, "rtcp-fb", pt, value)) {
                std::string flag = "rtcp-fb";
                for (const auto& w : words(value))
                    flag += '-' + w;
                gst_structure_set(s, flag.c_str(), G_TYPE_BOOLEAN, TRUE, nullptr);
            }
        }
        gst_caps_append_structure(caps, s);
    }
    return caps;
}

void writeVideoSection(GstSDPMessage* sdp, const MediaDescription& media)
{
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* section = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        if (g_strcmp0(gst_sdp_media_get_media(section), "video") != 0)
            continue;
        while (gst_sdp_media_formats_len(section) > 0)
            gst_sdp_media_remove_format(section, 0);
        for (int pt : media.payloadTypes)
            gst_sdp_media_add_format(section, std::to_string(pt).c_str());
        for (guint a = gst_sdp_media_attributes_len(section); a-- > 0;) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(section, a);
            if (g_strcmp0(attribute->key, "rtpmap") == 0 || g_strcmp0(attribute->key, "fmtp") == 0
                || g_strcmp0(attribute->key, "rtcp-fb") == 0)
                gst_sdp_media_remove_attribute(section, a);
        }
        for (const auto& a : media.attributes) {
            auto colon = a.find(':');
            gst_sdp_media_add_attribute(section, a.substr(0, colon).c_str(),
                                        a.substr(colon + 1).c_str());
        }
        return;
    }
}

bool nackAgreed(const GstSDPMessage* far, const MediaDescription& media)
{
    const GstSDPMedia* section = nullptr;
    for (guint m = 0; m < gst_sdp_message_medias_len(far) && !section; ++m)
        if (g_strcmp0(gst_sdp_media_get_media(gst_sdp_message_get_media(far, m)), "video") == 0)
            section = gst_sdp_message_get_media(far, m);
    if (!section)
        return false;
    for (int pt : media.payloadTypes) {
        const std::string type = std::to_string(pt);
        bool ours = false;
        for (const auto& a : media.attributes)
            ours = ours || a == "rtcp-fb:" + type + " nack";
        if (!ours)
            continue;
        for (guint a = 0; a < gst_sdp_media_attributes_len(section); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(section, a);
            if (g_strcmp0(attribute->key, "rtcp-fb") != 0 || !attribute->value)
                continue;
            const auto value = words(attribute->value);
            if (value.size() == 2 && (value[0] == type || value[0] == "*") && value[1] == "nack")
                return true;
        }
    }
    return false;
}

bool namesRepair(const MediaDescription& media)
{
    for (int pt : media.payloadTypes)
        for (const auto& a : media.attributes) {
            std::string value;
            if (!valueFor(a, "rtpmap", pt, value))
                continue;
            const auto parts = words(value, '/');
            for (const char* repair : {"rtx", "red", "ulpfec", "flexfec", "flexfec-03"})
                if (!parts.empty() && g_ascii_strcasecmp(parts[0].c_str(), repair) == 0)
                    return true;
        }
    return false;
}

void answerAsDtlsServer(GstSDPMessage* sdp)
{
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* section = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        for (guint a = 0; a < gst_sdp_media_attributes_len(section); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(section, a);
            if (g_strcmp0(attribute->key, "setup") != 0)
                continue;
            GstSDPAttribute passive;
            gst_sdp_attribute_set(&passive, "setup", "passive");
            gst_sdp_media_replace_attribute(section, a, &passive);
        }
    }
}

void offerDataSectionOpenly(GstSDPMessage* sdp)
{
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* section = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        if (g_strcmp0(gst_sdp_media_get_media(section), "application") != 0)
            continue;
        gst_sdp_media_set_port_info(section, 9, 0);
        for (guint a = gst_sdp_media_attributes_len(section); a-- > 0;)
            if (g_strcmp0(gst_sdp_media_get_attribute(section, a)->key, "bundle-only") == 0)
                gst_sdp_media_remove_attribute(section, a);
    }
}

} // namespace zorv::platform::rtc
