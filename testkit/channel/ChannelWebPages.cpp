#include "testkit/channel/ChannelWebPages.h"

#include <vector>

#include "platform/crypto/Digest.h"
#include "platform/text/HTML.h"

namespace testkit {
namespace {

Reply html(const std::string& title, const std::string& body, int status = 200) {
    Reply reply =
        Reply::text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                        ns::str::escapingHTML(title) + "</title></head><body>" + body + "</body></html>",
                    status);
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// The query keys the page needs; the first one missing, else none.
std::optional<std::string> missing(const RecordedRequest& raw, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (!raw.param(key)) return key;
    return std::nullopt;
}

}  // namespace

std::optional<Reply> channelWebPage(const RecordedRequest& raw, const std::string& page,
                                    const std::string& taskSignKey) {
    if (page == "Agreement/rw") {
        if (auto key = missing(raw, {"username", "device", "imel", "gameid", "logintime", "sign"}))
            return html("参数错误", "<p>缺少参数 " + ns::str::escapingHTML(*key) + "</p>", 400);
        const std::string user = *raw.param("username");
        const std::string sign = cc::md5Hex("username=" + user + "&appkey=" + taskSignKey +
                                            "&logintime=" + *raw.param("logintime"));
        if (taskSignKey.empty() || sign != *raw.param("sign") || *raw.param("device") != "ios")
            return html("签名错误", "<p>签名错误</p>", 403);
        return html("任务中心", "<h1>任务中心</h1><p id=\"user\">" + ns::str::escapingHTML(user) +
                                    "</p><a id=\"detail\" href=\"rw/detail\">任务详情</a> "
                                    "<a id=\"box\" href=\"tolvek://rw?from=tasks\">去盒子领取</a>");
    }
    if (page == "Agreement/rw/detail") return html("任务详情", "<h1>任务详情</h1><p>每日登录领取奖励</p>");
    if (page == "sdkservicesdk/sdk_kefu_index") {
        if (auto key = missing(raw, {"username", "type", "cpsId", "appid"}))
            return html("参数错误", "<p>缺少参数 " + ns::str::escapingHTML(*key) + "</p>", 400);
        return html("客服中心", "<h1>客服中心</h1><p id=\"user\">" +
                                    ns::str::escapingHTML(*raw.param("username")) + "</p>");
    }
    if (page == "Agreement/tx") return html("用户头衔等级说明", "<h1>用户头衔等级说明</h1>");
    return std::nullopt;
}

}  // namespace testkit
