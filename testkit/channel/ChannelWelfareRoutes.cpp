// What the channel stand-in answers on the welfare and guides paths: lists paged by "pagecode",
// gift packs by "lx" with a code handed out once per account, reviews ordered by "px", posting and
// liking. The post lists and the gift list answer without a status, as the real server does.
#include <algorithm>

#include "testkit/channel/ChannelServerState.h"

namespace testkit {
namespace {

using json = nlohmann::json;

// One page of the rows: "lists", "now_page" (the asked page) and "total_page" (at least 1).
json pageOf(const json& rows, std::size_t pageSize, const ChannelRequest& r) {
    // atol gives 0 for a missing or non-numeric pagecode, and max turns that or a negative into
    // page 1. A page past the end returns an empty lists array but still echoes the asked number.
    const long asked = std::max(1L, std::atol(r.param("pagecode").c_str()));
    // Ceiling division: 11 rows at pageSize 10 give 2 pages, and zero rows still report 1.
    // Requires a nonzero pageSize.
    const std::size_t total = std::max<std::size_t>(1, (rows.size() + pageSize - 1) / pageSize);
    json lists = json::array();
    // Page 2 at size 10 copies rows 10 to 19, stopping early at the end of rows.
    for (std::size_t i = (asked - 1) * pageSize; i < rows.size() && i < asked * pageSize; ++i)
        lists.push_back(rows[i]);
    return {{"lists", lists}, {"now_page", std::to_string(asked)}, {"total_page", std::to_string(total)}};
}

// Server rows have their own shape and only the first is marked open; the day and date strings put
// n after a zero, so they are well formed only for count up to 9.
json postRows(const std::string& kind, int count) {
    json rows = json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        if (kind == "server") {
            rows.push_back({{"servername", "双线" + n + "服"},
                            {"day", "12-0" + n},
                            {"hour", "10:00"},
                            {"status", i == 1}});
            continue;
        }
        rows.push_back({{"post_title", kind + n},
                        {"post_date", "2026-12-0" + n},
                        {"pic1", "https://img.tolvek.example/" + kind + n + ".png"},
                        {"openurl", "https://www.tolvek.example/" + kind + "/" + n}});
        if (kind == "activity") {
            rows.back()["flag"] = "活动";
            rows.back()["flag_color"] = "#FF6A00";
        }
    }
    return rows;
}

// The review as the player asking sees it: "isgood" from the likes, no replies inline.
json shown(const ChannelWelfareContent& w, const json& row, const std::string& user) {
    // Works on a copy so the stored review keeps its replies; isgood is 1 only when this user
    // liked it, so each asker sees only their own likes.
    json out = row;
    out.erase("replies");
    out["isgood"] = w.likes.count({user, row["id"].get<std::string>()}) ? 1 : 0;
    return out;
}

// Linear search by id. The pointer points into reviews and stays valid only until that array is
// resized, for example by a push_back.
json* findReview(ChannelWelfareContent& w, const std::string& id) {
    for (auto& row : w.reviews)
        if (row["id"] == id) return &row;
    return nullptr;
}

}  // namespace

// Seeds two rows per list, one gift of kind "1" and two reviews with 5 and 1 likes; channelReview
// leaves avatar empty, so each review's avatar is set afterwards.
ChannelWelfareContent::ChannelWelfareContent() {
    welfare = {{"fanli", "充值返利10%"},
               {"vipList", json::array({{{"item1", "VIP1"}, {"item2", "累计充值100元"}}})},
               {"box_content", "盒子福利"}};
    lists["Sdkdetail/gameActivity"] = postRows("activity", 2);
    lists["Sdkdetail/gonglue"] = postRows("guide", 2);
    lists["Server/lists2"] = postRows("server", 2);
    gifts["1"] = json::array({{{"id", "1"},
                               {"name", "新手礼包"},
                               {"card_context", "在游戏设置中兑换"},
                               {"end_time", "2030-01-01"},
                               {"excerpt", "金币x100"}}});
    reviews = json::array({channelReview("1", "好玩", "2026-12-01 10:00", 5),
                           channelReview("2", "画面不错", "2026-12-02 10:00", 1)});
    for (auto& review : reviews)
        review["avatar"] = "https://img.tolvek.example/reviewer" + review["id"].get<std::string>() + ".png";
}

void addWelfareHandlers(std::map<std::string, ChannelHandler>& h) {
    // Unlike the post lists, the welfare page is wrapped in the status reply.
    h["Sdkdetail/fuli"] = [](ChannelServer::State& s, const ChannelRequest&) -> json {
        return userCentreReply("1", "", s.welfare.welfare);
    };
    for (const char* path : {"Sdkdetail/gameActivity", "Sdkdetail/gonglue", "Server/lists2"}) {
        // Each handler keeps its own string copy of the path. For a path with no entry, operator[]
        // adds a null value, which pages as no rows.
        h[path] = [path = std::string(path)](ChannelServer::State& s, const ChannelRequest& r) -> json {
            json reply = pageOf(s.welfare.lists[path], s.welfare.pageSize, r);
            // Only the server openings carry "auto".
            if (path == "Server/lists2") reply["auto"] = s.welfare.serverNotice;
            return reply;
        };
    }
    // An unknown lx gives an empty array, because operator[] inserts it. Rows are copied, so
    // status and code are set for the asker only and never stored; status is true and code is
    // filled only once this user has claimed the gift.
    h["Sdkdetail1/card"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        json rows = json::array();
        for (json row : s.welfare.gifts[r.param("lx")]) {
            auto code = s.welfare.codes.find({r.param("username"), row["id"].get<std::string>()});
            row["status"] = code != s.welfare.codes.end();
            row["code"] = code != s.welfare.codes.end() ? code->second : "";
            rows.push_back(row);
        }
        return rows;
    };
    h["Card1/receive"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // The checks run in order: the account, then the gift id in any lx, then whether it was
        // already claimed.
        if (!s.find(r.param("username"))) return userCentreReply("0", "用户不存在");
        const std::string id = r.param("cardid");
        bool known = false;
        for (const auto& [lx, rows] : s.welfare.gifts)
            for (const auto& row : rows) known = known || row["id"] == id;
        if (!known) return userCentreReply("0", "礼包不存在");
        // operator[] inserts an empty code on a first claim, and empty means not yet claimed. With
        // nextID at 500, the first claim gets GIFT501.
        auto& code = s.welfare.codes[{r.param("username"), id}];
        if (!code.empty()) return userCentreReply("0", "您已领取过该礼包");
        code = "GIFT" + std::to_string(++s.welfare.nextID);
        return userCentreReply("1", "领取成功");
    };
    h["Sdkcomments/get"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        json rows = s.welfare.reviews;
        // px "0" sorts newest first by comparing createtime strings, which relies on every
        // timestamp sharing one format. Any other px sorts by like count descending, parsed with
        // atol so that 10 ranks above 9. stable_sort keeps the stored order on ties.
        const bool byTime = r.param("px") == "0";
        std::stable_sort(rows.begin(), rows.end(), [byTime](const json& a, const json& b) {
            if (byTime) return a["createtime"].get<std::string>() > b["createtime"].get<std::string>();
            return std::atol(a["good"].get<std::string>().c_str()) >
                   std::atol(b["good"].get<std::string>().c_str());
        });
        json shownRows = json::array();
        // Rows are shaped for the asker after sorting and before paging.
        for (const auto& row : rows) shownRows.push_back(shown(s.welfare, row, r.param("username")));
        return userCentreReply("1", "", pageOf(shownRows, s.welfare.pageSize, r));
    };
    h["Sdkcomments/listscomments"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        const json* head = findReview(s.welfare, r.param("comments_id"));
        if (!head) return userCentreReply("0", "评论不存在");
        // Replies are paged with the same pagecode and shared pageSize.
        return userCentreReply("1", "", pageOf((*head)["replies"], s.welfare.pageSize, r));
    };
    h["Sdkcomments/commit"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        if (r.param("content").empty()) return userCentreReply("0", "内容不能为空");
        // Review ids come from the same nextID counter as gift codes, so the two interleave. The
        // time is a fixed string, so new posts sort as newest only against older seeded times.
        json row =
            channelReview(std::to_string(++s.welfare.nextID), r.param("content"), "2026-12-13 10:00", 0);
        row["full_name"] = r.param("username");
        // Without pid the row is appended as a top-level review at once. has tests presence only,
        // so an empty pid still takes the reply path.
        if (!r.has("pid")) {
            s.welfare.reviews.push_back(row);
            return userCentreReply("1", "评论成功，审核后展示");
        }
        json* head = findReview(s.welfare, r.param("pid"));
        if (!head) return userCentreReply("0", "评论不存在");
        // Replies drop their own replies array, so nesting is one level deep.
        row.erase("replies");
        (*head)["replies"].push_back(row);
        return userCentreReply("1", "回复成功");
    };
    h["Sdkcomments/good"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        json* row = findReview(s.welfare, r.param("comments_id"));
        if (!row) return userCentreReply("0", "评论不存在");
        // insert reports false for a repeat, so each user raises the count at most once; good is
        // stored as a string and rewritten through atol.
        if (!s.welfare.likes.insert({r.param("username"), r.param("comments_id")}).second)
            return userCentreReply("0", "已点赞");
        (*row)["good"] = std::to_string(std::atol((*row)["good"].get<std::string>().c_str()) + 1);
        return userCentreReply("1", "点赞成功");
    };
}

// Every count is a string because the handlers parse good with atol. replies starts empty so that
// listscomments and commit find the key.
nlohmann::json channelReview(const std::string& id, const std::string& content, const std::string& time,
                             int good) {
    return nlohmann::json{{"id", id},
                          {"full_name", "玩家" + id},
                          {"content", content},
                          {"createtime", time},
                          {"avatar", ""},
                          {"plpic", ""},
                          {"number_reply", "0"},
                          {"good", std::to_string(good)},
                          {"level", "0"},
                          {"goldcoin", "0"},
                          {"vippic", ""},
                          {"paypic", nlohmann::json::object()},
                          {"replies", nlohmann::json::array()}};
}

// Each setter takes mutex_ before changing state_.
void ChannelServer::setWelfare(nlohmann::json c) {
    std::lock_guard lock(mutex_);
    state_->welfare.welfare = std::move(c);
}

// pageSize is one field shared by all lists and the reviews, so setting it here also changes how
// reviews page.
void ChannelServer::setPostList(const std::string& path, nlohmann::json rows, std::size_t pageSize) {
    std::lock_guard lock(mutex_);
    state_->welfare.lists[path] = std::move(rows);
    state_->welfare.pageSize = pageSize;
}

void ChannelServer::emptyPostList(const std::string& path) {
    std::lock_guard lock(mutex_);
    state_->welfare.lists[path] = nlohmann::json::array();
}

void ChannelServer::setServerNotice(bool on) {
    std::lock_guard lock(mutex_);
    state_->welfare.serverNotice = on;
}

void ChannelServer::setGifts(const std::string& lx, nlohmann::json rows) {
    std::lock_guard lock(mutex_);
    state_->welfare.gifts[lx] = std::move(rows);
}

void ChannelServer::setReviews(nlohmann::json rows, std::size_t pageSize) {
    std::lock_guard lock(mutex_);
    // Rows without replies get an empty array, because listscomments reads replies through a const
    // pointer and needs the key to exist.
    for (auto& row : rows)
        if (!row.contains("replies")) row["replies"] = nlohmann::json::array();
    state_->welfare.reviews = std::move(rows);
    state_->welfare.pageSize = pageSize;
}

// Returns a copy made under the lock, with each review's replies included.
nlohmann::json ChannelServer::reviews() const {
    std::lock_guard lock(mutex_);
    return state_->welfare.reviews;
}

}  // namespace testkit
