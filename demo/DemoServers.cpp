#include "demo/DemoServers.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/ShellConfig.h"
#include "demo/DemoOptions.h"
#include "platform/foundation/Environment.h"
#include "platform/network/Trust.h"
#include "platform/network/URL.h"
#include "platform/network/URLHostMap.h"
#include "testkit/aggregator/AggregatorStandIns.h"
#include "testkit/images/SamplePictures.h"

namespace {

int portOf(const ns::URL& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

}  // namespace

void DemoServers::sendElsewhere(const std::string& role, const std::string& url) {
    const ns::URL from = *ns::URL::URLWithString(DemoOptions::builtInAddress(role));
    const ns::URL to = *ns::URL::URLWithString(url);
    ns::URLHostMap::shared().map(from.host(), portOf(from), {to.host(), portOf(to)});
}

std::string DemoServers::callersCAProblem() {
    const char* file = std::getenv("KX_CA_FILE");
    if (!file || !*file) return "";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::string("KX_CA_FILE names ") + file + ", which cannot be read";
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return std::string("KX_CA_FILE names ") + file + ", which holds no PEM certificate";
    // A block that does not decode would be trusted as nothing, and every server it should vouch
    // for would fail later as untrusted: at least one certificate must read.
    BIO* pem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    X509* certificate = pem ? PEM_read_bio_X509(pem, nullptr, nullptr, nullptr) : nullptr;
    const bool readable = certificate != nullptr;
    X509_free(certificate);
    BIO_free(pem);
    ERR_clear_error();
    if (!readable)
        return std::string("KX_CA_FILE names ") + file + ", whose first PEM certificate does not decode";
    return "";
}

void DemoServers::trustCallersCA(const std::string& callersFile, std::ostream& out) {
    if (callersFile.empty()) return;
    const char* now = std::getenv("KX_CA_FILE");
    const std::string installed = now ? now : "";
    if (installed.empty() || installed == callersFile) {
        // No HTTPS stand-in runs: the caller's CA is the only extra one.
        ns::setEnvironmentValue("KX_CA_FILE", callersFile);
        sec::Trust::reloadSystemAnchors();
        out << "kxgame: trusting the CA file " << callersFile << "\n";
        return;
    }
    const char* home = std::getenv("KX_HOME");
    const std::filesystem::path both =
        std::filesystem::path(home && *home ? home : std::filesystem::temp_directory_path().string()) /
        "kxgame-trusted-ca.pem";
    std::ofstream file(both);
    for (const std::string& part : {callersFile, installed}) {
        std::ifstream in(part);
        file << in.rdbuf() << "\n";
    }
    file.close();
    ns::setEnvironmentValue("KX_CA_FILE", both);
    sec::Trust::reloadSystemAnchors();
    out << "kxgame: trusting the CA file " << callersFile << " beside the stand-ins' test CA\n";
}

void DemoServers::seedChannel(testkit::ChannelServer& channel) {
    // The seed player has not verified a real name yet, and the server has a notice to show: the
    // login passes the real-name form and the notice.
    // The real name is required: the form has no close button. The player is a VIP with a title
    // grade, whose badges the user centre's home shows (the grade's opens the grades' page).
    channel.updateAccount(testkit::ChannelServer::kSeedUser, [](testkit::ChannelAccount& account) {
        account.rz = "0";
        account.askRealName = true;
        account.mustRealName = true;
        account.vipBadge = std::string(kImageBase) + kVipBadgePath;
        account.titleBadge = std::string(kImageBase) + kTitleBadgePath;
    });
    channel.setNotice("服务器维护公告：今晚 2:00-4:00 停服维护。", 0, "kxgame-notice-1");
    // Platform coins come first, so the cashier opens on them and the player's choice of the wallet
    // shows.
    channel.setPayWays(nlohmann::json::array({{{"z", 1}, {"c", 0}, {"b", "平台币"}, {"d", "ptb"}},
                                              {{"z", 5}, {"c", 1}, {"b", "Zorare支付"}, {"d", "zrb"}},
                                              {{"z", 6}, {"c", 1}, {"b", "微信支付"}, {"d", "wx"}},
                                              {{"z", 4}, {"c", 0}, {"b", "代金券"}, {"d", "djq"}},
                                              {{"z", 10}, {"c", 0}, {"b", "星币"}, {"d", "xb"}}}));
    // The subsidy is offered for the wallet and WeChat ways, with a coupon beside it.
    channel.setPayFlags({{"billion", true}, {"b_discount", "0.9"}, {"coupon", true}});
    // Beside the coupon the cashier offers, two the player has used (too large for this order), so
    // that my coupons' used tab shows rows of its own; messages link to their own pages.
    auto used = [](const char* id, const char* game, const char* name, const char* minimum, const char* off) {
        return nlohmann::json{
            {"cid", id},           {"gamename", game},         {"coupon_name", name}, {"pay_money", minimum},
            {"coupon_money", off}, {"end_time", "2030-01-01"}, {"status", "2"},       {"is_get", "1"}};
    };
    channel.addCoupons(
        {used("c2", "测试游戏", "满30减5", "30", "5"), used("c3", "琥珀灯塔", "满50减10", "50", "10")});
    channel.setMessageLinks(true);
    // The vouchers and the star coins have records of their own, so that the three bills differ.
    auto records = [&](const char* path, nlohmann::json rows) {
        channel.setReply(
            path, {{"a", "1"}, {"b", ""}, {"c", {{"lists", rows}, {"now_page", "1"}, {"total_page", "1"}}}});
    };
    records("Sdkhome/getdjqlog", {{{"time", "2024-03-08"}, {"remark", "活动赠送"}, {"money", "20"}},
                                  {{"time", "2024-02-14"}, {"remark", "渠道代充"}, {"money", "5"}}});
    records("Sdkhome/getstarcoinlog", {{{"time", "2024-04-01"}, {"remark", "后台发放"}, {"money", "50"}},
                                       {{"time", "2024-03-20"}, {"remark", "金币兑换"}, {"money", "8"}},
                                       {{"time", "2024-03-02"}, {"remark", "签到奖励"}, {"money", "2"}}});
    // Replies vary as the real channel server's do.
    channel.setReplyVariation(true);
}

void DemoServers::serveImages(testkit::ImageHost& images) {
    // The avatars and the pictures of the bookings, activities and guides that the channel's stand-in
    // names in its replies (up to 20 of a kind): each kind's first rows show pictures of their own,
    // so that a person tells them apart.
    auto serve = [&](const std::string& path, int number) {
        testkit::ImageHost::Image picture;
        picture.body = testkit::samplePicture(number);
        images.serve(path, picture);
    };
    serve(std::string("/avatar/") + testkit::ChannelServer::kSeedUser + ".png", 0);
    for (const auto& [path, badge] : {std::pair{kVipBadgePath, testkit::Badge::Vip},
                                      std::pair{kTitleBadgePath, testkit::Badge::TitleGrade}}) {
        testkit::ImageHost::Image picture;
        picture.body = testkit::badgePicture(badge);
        images.serve(path, picture);
    }
    int first = 1;
    for (const char* kind : {"g", "activity", "guide", "reviewer"}) {
        for (int n = 1; n <= 20; ++n)
            serve("/" + std::string(kind) + std::to_string(n) + ".png", first + n - 1);
        first += 8;
    }
}

DemoServers::DemoServers(const std::map<std::string, std::string>& external, std::ostream& out,
                         bool walletInstalled) {
    const char* callers = std::getenv("KX_CA_FILE");
    const std::string callersFile = callers ? callers : "";
    auto elsewhere = [&](const std::string& role) -> bool {
        auto found = external.find(role);
        if (found == external.end()) return false;
        if (role == "game") {
            ShellConfig::setGameServerBase(found->second);
        } else {
            sendElsewhere(role, found->second);
        }
        out << "kxgame: " << role << " server " << found->second << " (external)\n";
        return true;
    };
    auto standIn = [&](const std::string& role, const std::string& address, int port) {
        out << "kxgame: " << role << " server " << address << " (stand-in on 127.0.0.1:" << port << ")\n";
    };

    if (!elsewhere("game")) {
        game = std::make_unique<testkit::GameWebServer>();
        game->publish();
        standIn("game", ShellConfig::gameServerBase(), game->server().port());
    }

    if (!elsewhere("channel")) {
        channel = std::make_unique<testkit::ChannelServer>();
        seedChannel(*channel);
        standIn("channel", channel->baseURL(), channel->http().port());
    }

    // The aggregator's servers know the product the bundle ships, with its rules and an empty server
    // list for the shipped channel.
    const auto product =
        testkit::AggregatorApiServer::shippedProduct().value_or(testkit::AggregatorApiServer::Product{});
    const std::string channelCode = testkit::AggregatorStandIns::kShippedChannelCode;
    if (!elsewhere("aggregator-api")) {
        api = std::make_unique<testkit::AggregatorApiServer>();
        api->addProduct(product.code, product.key);
        const std::string base = api->addHost(DemoOptions::builtInHost("aggregator-api"));
        if (channel) {
            testkit::ChannelServer* check = channel.get();
            api->setChannelLoginCheck([check](const std::string& uid, const std::string& token) {
                return check->verifyLogin(uid, token);
            });
        }
        standIn("aggregator-api", base, api->host(0).port());
    }
    if (!elsewhere("aggregator-report")) {
        report = std::make_unique<testkit::AggregatorReportServer>();
        const std::string base = report->publish(DemoOptions::builtInHost("aggregator-report"));
        standIn("aggregator-report", base, report->server().port());
    }
    if (!elsewhere("aggregator-rules")) {
        rules = std::make_unique<testkit::AggregatorRulesServer>();
        const std::string base = rules->publish(DemoOptions::builtInHost("aggregator-rules"));
        rules->setRules(product.code, channelCode,
                        nlohmann::json{{"realname", {{"checkPayTime", "0"}, {"checkLoginTime", "0"}}}});
        standIn("aggregator-rules", base, rules->server().port());
    }
    if (!elsewhere("aggregator-list")) {
        list = std::make_unique<testkit::AggregatorServerListServer>();
        const std::string base = list->publish(DemoOptions::builtInHost("aggregator-list"));
        list->setServerList(product.code, channelCode, {});
        standIn("aggregator-list", base, list->server().port());
    }
    for (const char* role : {"gateway", "cashier"}) {
        if (elsewhere(role)) continue;
        if (walletInstalled) {
            out << "kxgame: " << role << " server " << DemoOptions::builtInAddress(role)
                << " (not started: the wallet application takes the payment)\n";
        } else if (std::string(role) == "gateway") {
            gateway = std::make_unique<testkit::PayGatewayServer>();
            standIn(role, DemoOptions::builtInAddress(role), gateway->server().port());
        } else {
            cashier = std::make_unique<testkit::H5CashierPages>();
            standIn(role, DemoOptions::builtInAddress(role), cashier->server().port());
        }
    }
    if (!elsewhere("rpc")) {
        rpc = std::make_unique<testkit::RpcGateway>();
        security = std::make_unique<testkit::SecurityGateway>(*rpc);
        standIn("rpc", DemoOptions::builtInAddress("rpc"), rpc->server().port());
    }
    if (!elsewhere("aid")) {
        aid = std::make_unique<testkit::AidServer>();
        aid->publish();
        standIn("aid", DemoOptions::builtInAddress("aid"), aid->server().port());
    }
    if (!elsewhere("images")) {
        images = std::make_unique<testkit::ImageHost>(testkit::StandInServer::Options::https(
            {DemoOptions::builtInHost("images"), "localhost", "127.0.0.1"}));
        serveImages(*images);
        images->server().publish(DemoOptions::builtInHost("images"), 443);
        standIn("images", kImageBase, images->server().port());
    }
    // Last, once every stand-in has started: an HTTPS stand-in names the test CA in KX_CA_FILE, in
    // place of the caller's file.
    trustCallersCA(callersFile, out);
}

// The API server's login check reaches into the channel's stand-in: it goes first.
DemoServers::~DemoServers() {
    images.reset();
    aid.reset();
    security.reset();
    rpc.reset();
    cashier.reset();
    gateway.reset();
    list.reset();
    rules.reset();
    report.reset();
    api.reset();
    channel.reset();
    game.reset();
}
