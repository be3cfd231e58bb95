/*
 * Builds the HTML replies for the GET pages under the channel path. channelWebPage compares the
 * page path with fixed strings and returns a full page, or nullopt so the caller can treat the
 * path as something else. Pages that need query keys check them first through missing and answer
 * 400 naming the first absent key. The tasks page then checks an MD5 sign and answers 403 on a
 * mismatch. Titles are escaped inside html, and each request value placed in a body is escaped
 * before it is passed in.
 */
#include "testkit/channel/ChannelWebPages.h"

#include <vector>

#include "platform/crypto/Digest.h"
#include "platform/text/HTML.h"

namespace testkit {
namespace {

// Only title is escaped here; body goes in verbatim as markup, so callers must escape any request
// value they put in it. The content type is set to HTML after building the text reply.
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
    // Keys are checked in the given order, so when both username and sign are absent the error
    // names username.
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
        // The expected sign is the hex MD5 of the fields in this fixed order; for user a, key k
        // and time 1 it hashes "username=a&appkey=k&logintime=1".
        const std::string sign = cc::md5Hex("username=" + user + "&appkey=" + taskSignKey +
                                            "&logintime=" + *raw.param("logintime"));
        // An empty key rejects every request, so the tasks page never opens without a configured
        // key; device must also be exactly "ios".
        if (taskSignKey.empty() || sign != *raw.param("sign") || *raw.param("device") != "ios")
            return html("签名错误", "<p>签名错误</p>", 403);
        // The relative detail link resolves to Agreement/rw/detail, which is answered below
        // without any checks.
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
    if (page == "Mynews/page") {
        // A missing id becomes empty and still yields a 200 page.
        const std::string id = raw.param("id").value_or("");
        return html("消息" + id, "<h1>消息" + ns::str::escapingHTML(id) +
                                     "</h1><p id=\"content\">内容：新服今日开启，登录即可领取开服礼包。</p>");
    }
    if (page == "Agreement/yz")
        return html("评论规则", "<h1>评论规则</h1><p>请文明发言，广告和不实内容会被删除。</p>");
    if (page == "Agreement/tx") return html("用户头衔等级说明", "<h1>用户头衔等级说明</h1>");
    // The pages the login window's links and the real-name panel open.
    if (page == "Agreement/xieyi")
        return html("用户协议",
                    "<h1>用户协议</h1><p>欢迎使用本平台的游戏服务。请在注册前仔细阅读本协议。</p>");
    if (page == "User/yinsi")
        return html("隐私协议", "<h1>隐私协议</h1><p>我们只收集提供服务所必需的信息。</p>");
    if (page == "Agreement/Information2")
        return html("防沉迷系统详情",
                    "<h1>防沉迷系统详情</h1><p>未成年用户每日游戏时间受限，并须完成实名认证。</p>");
    // Any other path, including unknown ones under Agreement/, gets no page.
    return std::nullopt;
}

}  // namespace testkit
