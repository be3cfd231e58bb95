#include "demo/DemoServers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ShellConfig.h"
#include "demo/DemoOptions.h"
#include "platform/network/Trust.h"
#include "platform/network/URL.h"
#include "platform/network/URLHostMap.h"
#include "testkit/aggregator/AggregatorStandIns.h"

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
    return "";
}

void DemoServers::trustBoth(const std::string& callersFile, std::ostream& out) {
    const char* now = std::getenv("KX_CA_FILE");
    const std::string installed = now ? now : "";
    if (callersFile.empty() || installed.empty() || installed == callersFile) return;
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
    setenv("KX_CA_FILE", both.c_str(), 1);
    sec::Trust::reloadSystemAnchors();
    out << "kxgame: trusting the CA file " << callersFile << " beside the stand-ins' test CA\n";
}

DemoServers::DemoServers(const std::map<std::string, std::string>& external, std::ostream& out) {
    const char* callers = std::getenv("KX_CA_FILE");
    const std::string callersFile = callers ? callers : "";
    auto elsewhere = [&](const std::string& role) -> bool {
        auto found = external.find(role);
        if (found == external.end()) return false;
        if (role != "game") sendElsewhere(role, found->second);
        out << "kxgame: " << role << " server " << found->second << " (external)\n";
        return true;
    };
    auto standIn = [&](const std::string& role, const std::string& address, int port) {
        out << "kxgame: " << role << " server " << address << " (stand-in on 127.0.0.1:" << port << ")\n";
    };

    if (auto found = external.find("game"); found != external.end()) {
        ShellConfig::setGameServerBase(found->second);
        elsewhere("game");
    } else {
        game = std::make_unique<testkit::GameWebServer>();
        game->publish();
        standIn("game", ShellConfig::gameServerBase(), game->server().port());
    }

    if (!elsewhere("channel")) {
        channel = std::make_unique<testkit::ChannelServer>();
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
        const std::string base =
            api->addHost(testkit::AggregatorStandIns::hostOf(DemoOptions::builtInAddress("aggregator-api")));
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
        const std::string base = report->publish(
            testkit::AggregatorStandIns::hostOf(DemoOptions::builtInAddress("aggregator-report")));
        standIn("aggregator-report", base, report->server().port());
    }
    if (!elsewhere("aggregator-rules")) {
        rules = std::make_unique<testkit::AggregatorRulesServer>();
        const std::string base = rules->publish(
            testkit::AggregatorStandIns::hostOf(DemoOptions::builtInAddress("aggregator-rules")));
        rules->setRules(product.code, channelCode,
                        nlohmann::json{{"realname", {{"checkPayTime", "0"}, {"checkLoginTime", "0"}}}});
        standIn("aggregator-rules", base, rules->server().port());
    }
    if (!elsewhere("aggregator-list")) {
        list = std::make_unique<testkit::AggregatorServerListServer>();
        const std::string base = list->publish(
            testkit::AggregatorStandIns::hostOf(DemoOptions::builtInAddress("aggregator-list")));
        list->setServerList(product.code, channelCode, {});
        standIn("aggregator-list", base, list->server().port());
    }
    // The HTTPS stand-ins named their test CA in KX_CA_FILE, in place of the caller's.
    trustBoth(callersFile, out);
    // Replies vary as the real channel server's do.
    if (channel) channel->setReplyVariation(true);
}

// The API server's login check reaches into the channel's stand-in: it goes first.
DemoServers::~DemoServers() {
    list.reset();
    rules.reset();
    report.reset();
    api.reset();
    channel.reset();
    game.reset();
}
