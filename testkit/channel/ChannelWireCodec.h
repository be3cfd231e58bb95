// The channel server's side of the encoded body, written from the wire format alone: it reads the
// client's requests (line breaks included) and writes replies as the client's strict decoder wants
// them (Base64 without line breaks, any two framing characters, gzip or zlib).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace testkit {

struct ChannelReplyFraming {
    // Any one character of the Basic Multilingual Plane (the client drops one UTF-16 unit at each end).
    std::string first = "x";
    std::string last = "y";
    bool zlib = false;  // zlib instead of gzip framing around the deflate data
};

// The JSON of an encoded request body, framed "x" ... "y" as the client frames it; nullopt when any
// step fails, with the step in `why`.
std::optional<nlohmann::json> decodeChannelBody(std::string_view body, std::string* why = nullptr);
// The encoded body of a reply.
std::string encodeChannelBody(const nlohmann::json& reply, const ChannelReplyFraming& framing = {});

}  // namespace testkit
