// The channel stand-in's welfare and guides content: the welfare page, the paged post lists
// (activities, guides, server openings), the gift packs by kind with the codes handed out, and the
// game's reviews with their replies and likes (internal to the stand-in).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace testkit {

struct ChannelWelfareContent {
    nlohmann::json welfare;                       // the "c" of the welfare page
    std::map<std::string, nlohmann::json> lists;  // path -> every row, served page by page
    std::size_t pageSize = 10;
    bool serverNotice = true;                     // "auto" of the server openings
    std::map<std::string, nlohmann::json> gifts;  // "lx" -> gift rows ("status" and "code" per user)
    std::map<std::pair<std::string, std::string>, std::string> codes;  // (user, gift id) -> code
    nlohmann::json reviews = nlohmann::json::array();                  // each with "replies"
    std::set<std::pair<std::string, std::string>> likes;               // (user, review id)
    long nextID = 500;

    ChannelWelfareContent();
};

}  // namespace testkit
