// kxgame's command line, and its page player on the real shell, the real aggregator and the real
// channel SDK against their stand-ins (or external servers for some roles), over loopback.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "aggregator/core/AggregatorConstants.h"
#include "app/AppMain.h"
#include "app/KxHttp.h"
#include "app/ShellConfig.h"
#include "channel/net/QVApiPath.h"
#include "demo/DemoBundle.h"
#include "demo/DemoOptions.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Environment.h"
#include "platform/network/Trust.h"
#include "platform/network/URL.h"
#include "platform/network/URLHostMap.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/TestCA.h"
#include "testkit/aggregator/AggregatorStandIns.h"
#include "tests/demo/KxgamePlay.h"

namespace {

// The CA file the process trusts beside the system's (KX_CA_FILE), put back as the test found it
// when it ends, however it ends.
class RestoreCAFile {
public:
    RestoreCAFile() : saved_(ns::environmentValue("KX_CA_FILE")) {}
    ~RestoreCAFile() {
        if (saved_) {
            ns::setEnvironmentValue("KX_CA_FILE", *saved_);
        } else {
            ns::unsetEnvironmentValue("KX_CA_FILE");
        }
        sec::Trust::reloadSystemAnchors();
    }
    RestoreCAFile(const RestoreCAFile&) = delete;
    RestoreCAFile& operator=(const RestoreCAFile&) = delete;

private:
    std::optional<std::string> saved_;
};

// Where the built-in addresses of the roles lead (the host map's entries for their hosts, the game's
// address), put back as the test found them when it ends: servers sent elsewhere stay so until then.
class RestoreRoleRoutes {
public:
    RestoreRoleRoutes() : gameBase_(ShellConfig::gameServerBase()) {
        for (const auto& role : DemoOptions::roles()) {
            const ns::URL url = *ns::URL::URLWithString(DemoOptions::builtInAddress(role.name));
            const int port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
            routes_.push_back({url.host(), port, ns::URLHostMap::shared().lookup(url.host(), port)});
        }
    }
    ~RestoreRoleRoutes() {
        for (const Route& route : routes_) {
            if (route.target) {
                ns::URLHostMap::shared().map(route.host, route.port, *route.target);
            } else {
                ns::URLHostMap::shared().unmap(route.host, route.port);
            }
        }
        ShellConfig::setGameServerBase(gameBase_);
    }
    RestoreRoleRoutes(const RestoreRoleRoutes&) = delete;
    RestoreRoleRoutes& operator=(const RestoreRoleRoutes&) = delete;

private:
    struct Route {
        std::string host;
        int port;
        std::optional<ns::URLHostMap::Target> target;
    };
    std::string gameBase_;
    std::vector<Route> routes_;
};

TEST(KxgameOptions, ParsesServersAndRefusesWhatItCannotUse) {
    std::string error;
    auto options =
        DemoOptions::parse({"--server", "game=http://127.0.0.1:9000", "--server",
                            "aggregator-list=http://127.0.0.1:9001", "--server=channel=https://ch.example"},
                           error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->servers.at("game"), "http://127.0.0.1:9000");
    EXPECT_EQ(options->servers.at("aggregator-list"), "http://127.0.0.1:9001");
    EXPECT_EQ(options->servers.at("channel"), "https://ch.example");
    EXPECT_TRUE(DemoOptions::parse({"--help"}, error)->help);
    EXPECT_TRUE(DemoOptions::parse({"--timing"}, error)->timing);
    EXPECT_FALSE(DemoOptions::parse({}, error)->timing);
    EXPECT_TRUE(DemoOptions::parse({"--logout"}, error)->logout);
    EXPECT_FALSE(DemoOptions::parse({}, error)->logout);
    EXPECT_TRUE(DemoOptions::parse({}, error)->walletInstalled);
    EXPECT_FALSE(DemoOptions::parse({"--wallet", "none"}, error)->walletInstalled);
    EXPECT_FALSE(DemoOptions::parse({"--wallet=none"}, error)->walletInstalled);
    EXPECT_TRUE(DemoOptions::parse({"--wallet", "installed"}, error)->walletInstalled);
    EXPECT_TRUE(DemoOptions::parse({"--server=game=https://h5.example"}, error));
    // Every role can be sent elsewhere.
    for (const auto& role : DemoOptions::roles()) {
        const std::string scheme = ns::URL::URLWithString(DemoOptions::builtInAddress(role.name))->scheme();
        EXPECT_TRUE(DemoOptions::parse({"--server", role.name + "=" + scheme + "://127.0.0.1:9443"}, error))
            << role.name << ": " << error;
    }

    const std::vector<std::vector<std::string>> refused = {
        {"--server"},
        {"--server", "game"},
        {"--server", "game=ftp://x"},
        {"--server", "nope=http://x"},
        {"--server", "gateway=http://x"},  // the host map moves the host, not the scheme
        {"--server", "aggregator-api=http://x:8080"},
        {"--server", "aggregator-rules=https://x"},
        {"--bogus"},
        {"--wallet"},
        {"--wallet", "some"},
        {"--server", "game=http://a", "--server", "game=http://b"},
    };
    for (const auto& args : refused) {
        error.clear();
        EXPECT_FALSE(DemoOptions::parse(args, error)) << args.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(KxgameOptions, HelpListsEveryRoleWithItsAddressAndEveryOption) {
    const std::string usage = DemoOptions::usage();
    const std::pair<const char*, const char*> roles[] = {
        {"game", "https://h5.kxgame.example"},
        {"aggregator-api", "https://api.rarar.example"},
        {"aggregator-report", "http://report.rarar.example/api"},
        {"aggregator-rules", "http://rules.rarar.example"},
        {"aggregator-list", "http://list.rarar.example"},
        {"channel", "https://api.tolvek.example/sdkapicoupon2/"},
        {"gateway", "https://mobilegw.zorare.example"},
        {"cashier", "https://mclient.zorare.example"},
        {"rpc", "https://rpc.zorare.example"},
        {"aid", "https://aid.kxpay.example/"},
        {"images", "https://img.tolvek.example"},
    };
    ASSERT_EQ(DemoOptions::roles().size(), std::size(roles));
    for (const auto& [role, address] : roles) {
        const std::string line = std::string("\n  ") + role;
        const std::size_t at = usage.find(line + " ");
        ASSERT_NE(at, std::string::npos) << role << "\n" << usage;
        const std::string rest = usage.substr(at + 1, usage.find('\n', at + 1) - at - 1);
        EXPECT_TRUE(rest.ends_with(std::string(" ") + address)) << rest;
    }
    for (const char* option : {"--wallet installed", "--wallet none", "--server ROLE=URL", "--timing",
                               "--pay-cancel", "--logout", "--help", "KX_CA_FILE", "payment gateway:"})
        EXPECT_NE(usage.find(option), std::string::npos) << option << "\n" << usage;
    // Paragraphs are filled: a sentence goes on to the next line only from a full line (the old text
    // broke "ended as expected; otherwise" off a short line).
    std::istringstream lines(usage.substr(0, usage.find("Roles and their built-in addresses:")));
    std::string line, next;
    std::getline(lines, line);
    while (std::getline(lines, next)) {
        EXPECT_LE(line.size(), 100u) << line;
        const std::size_t text = next.find_first_not_of(' ');
        const bool continues =
            text != std::string::npos && std::islower(static_cast<unsigned char>(next[text]));
        if (continues) EXPECT_GE(line.size(), 60u) << "a sentence broken off a short line: " << line;
        line = next;
    }
}

// The tests that run the application through its entry function, as kxgame does. The entry starts
// the aggregator (once per process, as the platform runs class initialisers: a second run never hears
// it start), the shell's one host on the game's address of that first run, and the channel SDK; none
// of them goes back to "not started". Each such test runs in a process of its own.
class KxgamePlayer : public ::testing::Test {
protected:
    void SetUp() override { KX_TEST_IN_OWN_PROCESS(); }
};
using KxgameEndToEnd = KxgamePlayer;

TEST_F(KxgamePlayer, PlaysEveryRoadThroughTheAggregatorAndTheChannelSdk) {
    std::ostringstream out;
    DemoServers servers({}, out);
    std::vector<std::string> told;
    EXPECT_EQ(playOnce(out, servers, &told), 0) << out.str();
    const std::string text = out.str();
    // The call observer (kxgame --timing) hears each call the page is told, as it is printed.
    EXPECT_NE(std::find(told.begin(), told.end(), "onPaySuccess"), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), "onLoginSuccess"), told.end());
    // The login road passes each of the login window's screens, in order.
    expectInOrder(
        text,
        {
            "[start-up] page loaded: https://h5.kxgame.example/game/184/",
            "[start-up] the aggregator reported its start: error 0",
            "[start-up] the channel SDK asked its server for the SDK information (Service/getkefu): yes",
            "[security] token: obtained device token ",
            "[start-up] splash hidden",
            "player -> taps the game's canvas at (",
            "[tap] the game counted 1 tap\n",
            "page -> login (button \"login\")",
            "[login] screen: the channel's login window, on its phone form",
            "[login] phone form: 13800000001, SMS code ",
            "[login] screen: real-name form: filled in 张三, 110101199001011234, tapped \"提交认证\"",
            "[login] screen: notice, tapped \"我知道了\"",
            "[login] screen: sub-account picker: chose \"小号1\" (tolvek001_1)",
            "[login] screen: the login window closed",
            "page <- onLoginSuccess(",
            "[login] the aggregator told the shell: error 0 \"login success\"",
            "[login] ended: the game server accepted the login",
            "[role] the channel server took role \"",
            "[overlay] shown while paying",
            "[pay] screen: the channel's cashier, ",
            "[pay] wallet application: took order ",
            "[pay] screen: result notice \"充值成功\"",
            "page <- onPaySuccess(",
            "[overlay] hidden after the answer",
            "[pay] the aggregator asked its server for an order of user \"tolvek001_1\": made",
            "[pay] orders the aggregator's server made: 1",
            "[pay] ended: paid",
            "[user centre] tapping the floating button",
            "[user centre] coupon centre: QVSuCouponVC shows ",
            "[user centre] my coupons: QVSuMyCouponVC shows ",
            "[user centre] sub-accounts: QVSuSubNameVC shows ",
            "[user centre] voucher bills: QVSuBillVC shows ",
            "[user centre] messages: QVUserMsgVC shows ",
            "[user centre] bookings: QVSuOrderVC shows ",
            "[user centre] phone binding: the unbinding form for ",
            "[user centre] closed; the floating button is back",
            "kxgame: the start-up road ended as expected (",
            "kxgame: the security token road ended as expected (",
            "kxgame: the game tap road ended as expected (",
            "kxgame: the login road ended as expected (",
            "kxgame: the role report road ended as expected (",
            "kxgame: the payment road ended as expected (",
            "kxgame: the user centre road ended as expected (",
            "kxgame: every road ended as expected",
        });
    // Every picture came, or was let go with its screen (the review's avatar when the player goes back
    // at once), which is no fault of the image host.
    EXPECT_FALSE(has(text, "kxgame: note: ")) << text;
    // The page hears the aggregator's user, the sub-account the player chose.
    EXPECT_TRUE(has(text, "\"uid\":\"tolvek001_1\"")) << text;
    // The order the aggregator sent carried the game server's order and the logged-in user.
    const auto calls = servers.api->calls();
    auto order = std::find_if(calls.begin(), calls.end(),
                              [](const auto& c) { return c.path == "/v1/order/orderpay"; });
    ASSERT_NE(order, calls.end());
    EXPECT_TRUE(order->signValid);
    EXPECT_EQ(order->payload.value("uid", std::string("?")), "tolvek001_1");
    EXPECT_FALSE(order->payload.value("cp_order_id", std::string()).empty());
    EXPECT_TRUE(servers.channel->refusals().empty());
}

// kxgame --logout: the user centre's logout reaches the page, and the second login succeeds.
TEST_F(KxgamePlayer, LogsOutFromTheUserCentreAndSignsInAgain) {
    std::ostringstream out;
    DemoServers servers({}, out);
    std::vector<std::string> told;
    EXPECT_EQ(playOnce(out, servers, &told, {.logout = true}), 0) << out.str();
    expectInOrder(out.str(), {
                                 "[user centre] logging out from the home",
                                 "[user centre] closed by the logout; the floating button stays hidden",
                                 "page <- onLogout(",
                                 "[user centre] the page heard onLogout",
                                 "[user centre] a fresh login window is open; signing in again",
                                 "[login] screen: the login window closed",
                                 "page <- onLoginSuccess(",
                                 "[user centre] ended: the second login ended in onLoginSuccess",
                                 "kxgame: every road ended as expected",
                             });
    EXPECT_EQ(std::count(told.begin(), told.end(), "onLoginSuccess"), 2) << out.str();
    EXPECT_EQ(std::count(told.begin(), told.end(), "onLogout"), 1) << out.str();
    EXPECT_EQ(servers.channel->logouts().size(), 1u);
}

// A channel whose home reports no bound phone: the user centre offers the binding form and refuses
// the password reset, saying why, and the tour goes on.
TEST_F(KxgamePlayer, TourIsPlayedForAPlayerWithNoBoundPhone) {
    std::ostringstream out;
    DemoServers servers({}, out);
    servers.channel->setHomeReportsNoPhone(true);
    EXPECT_EQ(playOnce(out, servers), 0) << out.str();
    const std::string text = out.str();
    expectInOrder(text, {
                            "[user centre] phone binding: the binding form for 去绑定",
                            "[user centre] password reset: no bound phone, the home says \"请先绑定手机号\"",
                            "[user centre] real-name form over the home",
                            "kxgame: the user centre road ended as expected (",
                            "kxgame: every road ended as expected",
                        });
    EXPECT_FALSE(has(text, "[user centre] password reset: the form")) << text;
}

TEST_F(KxgamePlayer, WithoutAWalletThePlayerPaysInTheGatewaysWebCashier) {
    std::ostringstream out;
    DemoServers servers({}, out, false);
    std::vector<std::string> told;
    EXPECT_EQ(playOnce(out, servers, &told, {.walletInstalled = false}), 0) << out.str();
    EXPECT_NE(std::find(told.begin(), told.end(), "onPaySuccess"), told.end()) << out.str();
    const std::string text = out.str();
    expectInOrder(
        text,
        {
            "[pay] screen: the channel's cashier, ",
            "[pay] screen: the web cashier, page \"收银台\" from mclient.zorare.example",
            "[pay] web cashier: the player paid, the page went to sdklite://h5quit",
            "[pay] screen: the web cashier closed",
            "[pay] payment gateway: answered \"main\"",
            "[pay] screen: result notice \"充值成功\"",
            "[pay] payment gateway: took the payment's track record\n",
            "page <- onPaySuccess(",
            "[pay] ended: no wallet is installed, the payment gateway sent the payment to its web cashier, "
            "the player paid there, and the page hears the payment succeeded",
            "kxgame: every road ended as expected",
        });
    EXPECT_FALSE(has(text, "wallet application: took order")) << text;
    EXPECT_FALSE(has(text, "errors")) << text;
    // The web cashier charges the price the channel's cashier showed last (subsidy and coupon taken),
    // not the list price.
    const std::size_t web = text.find("[pay] screen: the web cashier, page ");
    const std::size_t priced = text.rfind(", price ", web);
    const std::size_t yuan = text.find("¥", web);
    ASSERT_NE(web, std::string::npos);
    ASSERT_NE(priced, std::string::npos);
    ASSERT_NE(yuan, std::string::npos);
    const double shown = std::stod(text.substr(priced + std::string(", price ").size()));
    const double charged = std::stod(text.substr(yuan + std::string("¥").size()));
    EXPECT_LT(shown, 6.0) << "the road's order is cheaper than its list price of 6 yuan\n" << text;
    EXPECT_DOUBLE_EQ(charged, shown) << text;
}

// The start-up road alone: the network watch starts the real aggregator, which starts the real
// channel SDK; the game hears the start with error 0 and the channel's server was asked for the SDK
// information.
TEST_F(KxgameEndToEnd, TheStartUpReachesTheGameWithErrorZeroAndAsksTheChannelServer) {
    std::ostringstream out;
    DemoServers servers({}, out);
    std::vector<ns::Dictionary> heard;
    ns::ObserverToken token = ns::NotificationCenter::defaultCenter().addObserverForName(
        kVoraQPInitDidFinishedNotification, {},
        [&](const ns::Notification& n) { heard.push_back(n.userInfo); });
    const std::string sdkInfo = kQVApiTable[QVApiSdkInfo];
    sc::FakeNetwork::upOverWiFi();
    dispatch::Queue::main()->async([&] {
        ns::RunLoop::runUntil(
            [&] {
                return !heard.empty() && servers.channel->requestCount(sdkInfo) > 0 &&
                       !servers.api->registrations().empty();
            },
            testkit::kSlowWait);
        ui::Application::sharedApplication().stopMainLoop(0);
    });
    char name[] = "kxgame";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AppMain(1, argv), 0);
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["error"].intValue(), 0);
    EXPECT_EQ(heard[0]["msg"].description(), "init finish");
    // The aggregator read its server list and registered the device with its server.
    EXPECT_EQ(servers.list->server().requestCount(), 1u);
    ASSERT_FALSE(servers.api->registrations().empty());
    const std::optional<testkit::ChannelRequest> asked = servers.channel->lastRequest(sdkInfo);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->transport == 'B' || asked->decoded) << asked->transport;
}

TEST_F(KxgamePlayer, SendsRolesToExternalServers) {
    testkit::GameWebServer game(testkit::StandInServer::Options{});  // plain HTTP, not in the host map
    testkit::AggregatorServerListServer list;                        // plain HTTP, not in the host map
    const auto product = testkit::AggregatorApiServer::shippedProduct();
    ASSERT_TRUE(product);
    list.setServerList(product->code, testkit::AggregatorStandIns::kShippedChannelCode, {});
    std::ostringstream out;
    DemoServers servers({{"game", game.server().baseURL()}, {"aggregator-list", list.server().baseURL()}},
                        out);
    EXPECT_FALSE(servers.game);
    EXPECT_FALSE(servers.list);
    EXPECT_EQ(playOnce(out, servers), 0) << out.str();
    EXPECT_TRUE(has(out.str(), "aggregator-list server " + list.server().baseURL() + " (external)"))
        << out.str();
    EXPECT_TRUE(has(out.str(), "[start-up] page loaded: " + game.server().baseURL() + "/game/184/"))
        << out.str();
    EXPECT_FALSE(game.requestsTo("/fullpay/").empty());
    EXPECT_EQ(list.server().requestCount(), 1u);
}

// A PEM file in the test's home holding the CA's certificate.
std::string writeCA(const testkit::TestCA& ca, const std::string& name) {
    const std::string file = (std::filesystem::path(std::getenv("KX_HOME")) / name).string();
    std::ofstream(file) << ca.identity().certificatePEM();
    return file;
}

// Every role sent to a second instance of its stand-in, on its own port with a certificate from the
// caller's own CA, trusted only through KX_CA_FILE (no stand-in of the run installs the test CA): the
// player pays without a wallet, so the payment gateway and the H5 cashier pages are reached too.
TEST_F(KxgamePlayer, SendsEveryRoleToOutsideStandInsTrustedThroughTheCallersCaFile) {
    testkit::TestCA ca("kxgame integrator's CA");
    ns::setEnvironmentValue("KX_CA_FILE", writeCA(ca, "integrator-ca.pem"));
    const auto product = testkit::AggregatorApiServer::shippedProduct();
    ASSERT_TRUE(product);
    const std::string channelCode = testkit::AggregatorStandIns::kShippedChannelCode;

    testkit::GameWebServer game(testkit::StandInServer::Options::https({"127.0.0.1", "localhost"}, &ca));
    testkit::ChannelServer channel(&ca);
    DemoServers::seedChannel(channel);
    testkit::AggregatorApiServer api(testkit::StandInServer::Scheme::HTTPS, &ca);
    api.addProduct(product->code, product->key);
    api.addHost("api.rarar.example");
    api.setChannelLoginCheck([&channel](const std::string& uid, const std::string& token) {
        return channel.verifyLogin(uid, token);
    });
    testkit::AggregatorReportServer report;
    testkit::AggregatorRulesServer rules;
    rules.setRules(product->code, channelCode,
                   nlohmann::json{{"realname", {{"checkPayTime", "0"}, {"checkLoginTime", "0"}}}});
    testkit::AggregatorServerListServer list;
    list.setServerList(product->code, channelCode, {});
    testkit::PayGatewayServer gateway(&ca);
    PayScreens::sendToWebCashier(gateway, false);
    testkit::H5CashierPages cashier(&ca);
    testkit::RpcGateway rpc(&ca);
    testkit::SecurityGateway security(rpc);
    testkit::AidServer aid(&ca);
    testkit::ImageHost images(
        testkit::StandInServer::Options::https({"img.tolvek.example", "127.0.0.1"}, &ca));
    DemoServers::serveImages(images);

    const std::map<std::string, std::string> external = {
        {"game", game.server().baseURL()},
        {"aggregator-api", api.host(0).baseURL()},
        {"aggregator-report", report.server().baseURL()},
        {"aggregator-rules", rules.server().baseURL()},
        {"aggregator-list", list.server().baseURL()},
        {"channel", channel.http().baseURL()},
        {"gateway", gateway.server().baseURL()},
        {"cashier", cashier.server().baseURL()},
        {"rpc", rpc.server().baseURL()},
        {"aid", aid.server().baseURL()},
        {"images", images.server().baseURL()},
    };
    ASSERT_EQ(external.size(), DemoOptions::roles().size());
    std::ostringstream out;
    {
        DemoServers servers(external, out, false);
        EXPECT_FALSE(servers.game || servers.channel || servers.api || servers.report || servers.rules ||
                     servers.list || servers.gateway || servers.cashier || servers.rpc || servers.aid ||
                     servers.images);
        for (const auto& [role, url] : external)
            EXPECT_TRUE(has(out.str(), "kxgame: " + role + " server " + url + " (external)")) << out.str();
        EXPECT_EQ(playOnce(out, servers, nullptr, {.walletInstalled = false}), 0) << out.str();
    }
    const std::string text = out.str();
    expectInOrder(text, {
                            "[start-up] page loaded: " + game.server().baseURL() + "/game/184/",
                            "[security] token: obtained device token ",
                            "[login] screen: the channel's login window, on its password form",
                            "[login] ended: the game server accepted the login",
                            "[pay] screen: the web cashier, page \"收银台\" from mclient.zorare.example",
                            "[pay] ended: no wallet is installed",
                            "[user centre] closed; the floating button is back",
                            "kxgame: every road ended as expected",
                        });
    // Each outside stand-in was asked, and refused nothing.
    EXPECT_FALSE(game.requestsTo("/fullpay/").empty());
    EXPECT_EQ(channel.requestCount("Service/getkefu"), 1u);
    EXPECT_TRUE(channel.refusals().empty());
    EXPECT_FALSE(api.registrations().empty());
    EXPECT_EQ(api.orders().size(), 1u);
    EXPECT_GT(report.server().requestCount(), 0u);
    EXPECT_EQ(rules.server().requestCount(), 1u);
    EXPECT_EQ(list.server().requestCount(), 1u);
    EXPECT_GT(gateway.decodedCount(), 0u);
    EXPECT_TRUE(gateway.refusals().empty());
    EXPECT_GT(cashier.server().requestCount(), 0u);
    EXPECT_EQ(security.reports().size(), 1u);
}

// A caller's KX_CA_FILE stays trusted beside the game stand-in's test CA: an external channel server
// whose certificate only that file vouches for is reached; without it, the start-up road fails and
// names the TLS failure. (One run per process: the aggregator starts once per process.)
void playAgainstAnExternalChannel(bool trusted) {
    testkit::TestCA callersCA("kxgame caller's CA");
    const std::string caFile = (std::filesystem::path(std::getenv("KX_HOME")) / "callers-ca.pem").string();
    std::ofstream(caFile) << callersCA.identity().certificatePEM();
    testkit::ChannelServer external(&callersCA);
    if (trusted) {
        ns::setEnvironmentValue("KX_CA_FILE", caFile);
    } else {
        ns::unsetEnvironmentValue("KX_CA_FILE");
    }
    EXPECT_EQ(DemoServers::callersCAProblem(), "");
    std::ostringstream out;
    {
        DemoServers servers({{"channel", external.http().baseURL()}}, out);
        ASSERT_TRUE(servers.game) << "the game stand-in is built in";
        if (!trusted) {
            EXPECT_EQ(playOnce(out, servers), 1) << out.str();
            EXPECT_TRUE(has(out.str(), "kxgame: the start-up road ended unexpectedly: ")) << out.str();
            EXPECT_TRUE(has(out.str(), "the channel server (channel, api.tolvek.example) did not answer "))
                << out.str();
            EXPECT_TRUE(has(out.str(), "/sdkapicoupon2/Service/getkefu: TLS failure: ")) << out.str();
            EXPECT_EQ(external.requestCount("Service/getkefu"), 0u);
            return;
        }
        EXPECT_TRUE(has(out.str(), "kxgame: trusting the CA file " + caFile)) << out.str();
        EXPECT_EQ(playOnce(out, servers), 0) << out.str();
        // The player signs in on the external server with the password form.
        EXPECT_TRUE(has(out.str(), "[login] password form: account tolvek001")) << out.str();
        EXPECT_TRUE(has(out.str(), "[login] ends here: the aggregator's stand-in cannot check a login"))
            << out.str();
    }
    EXPECT_EQ(external.requestCount("Service/getkefu"), 1u);
    EXPECT_TRUE(external.refusals().empty());
}

TEST_F(KxgamePlayer, TrustsTheCallersCaFileBesideTheStandIns) {
    playAgainstAnExternalChannel(true);
}

TEST_F(KxgamePlayer, NamesTheTlsFailureOfAnUntrustedExternalServer) {
    playAgainstAnExternalChannel(false);
}

// Whether a server certificate for `host` issued by `ca` verifies now (as the native transfers and
// the web views check it).
bool trusted(const testkit::TestCA& ca, const std::string& host) {
    auto leaf = ca.issue({host});
    auto trust = sec::Trust::createWithCertificates(
        {sec::Certificate::createWithData(leaf->certificateDER())}, {sec::Policy::createSSL(true, host)});
    return trust->evaluateWithError(nullptr);
}

// The caller's CA file is trusted whichever roles are external: beside the stand-ins' test CA while
// an HTTPS stand-in runs, alone when none does. The combinations of the HTTPS roles (the plain HTTP
// ones start no CA): none, each alone, all but each, the game, channel and aggregator API together,
// and all.
TEST(KxgameServers, TrustsTheCallersCaFileForEveryCombinationOfExternalRoles) {
    RestoreCAFile restoreCAFile;
    RestoreRoleRoutes restoreRoutes;
    testkit::TestCA callers("kxgame caller's CA");
    const std::string callersFile = writeCA(callers, "callers-ca.pem");
    const std::vector<std::string> https = {"game", "channel", "aggregator-api", "gateway", "cashier",
                                            "rpc",  "aid",     "images"};
    const unsigned all = (1u << https.size()) - 1;
    std::vector<unsigned> combinations = {0, all, 0b111};
    for (std::size_t i = 0; i < https.size(); ++i) {
        combinations.push_back(1u << i);
        combinations.push_back(all & ~(1u << i));
    }
    for (unsigned mask : combinations) {
        std::map<std::string, std::string> external;
        std::string named;
        for (std::size_t i = 0; i < https.size(); ++i) {
            if (!(mask & (1u << i))) continue;
            external[https[i]] = "https://127.0.0.1:9";  // never reached: only the trust is checked
            named += https[i] + " ";
        }
        SCOPED_TRACE("external: " + named);
        ns::setEnvironmentValue("KX_CA_FILE", callersFile);
        std::ostringstream out;
        DemoServers servers(external, out, false);
        EXPECT_TRUE(trusted(callers, "integrator.example"));
        const bool standInHere = external.size() < https.size();
        EXPECT_EQ(trusted(testkit::TestCA::shared(), "h5.kxgame.example"), standInHere);
        EXPECT_FALSE(trusted(testkit::TestCA::untrusted(), "integrator.example"));
    }
}

TEST(KxgameSetUp, AMissingOrEmptyBundleOrABrokenSettingsFileIsNamed) {
    const std::filesystem::path home = std::getenv("KX_HOME");
    const std::string shipped = ns::Bundle::main()->bundlePath();
    std::filesystem::create_directories(home / "empty-bundle");
    std::filesystem::create_directories(home / "partial-bundle");
    std::ofstream(home / "partial-bundle" / "Info.plist") << "<plist/>";
    const std::pair<std::string, std::string> cases[] = {
        {(home / "no-bundle").string(), "does not exist"},
        {(home / "empty-bundle").string(), "is empty"},
        {(home / "partial-bundle").string(), "lacks KXSettings.plist"},
    };
    for (const auto& [folder, problem] : cases) {
        ns::Bundle::setMainBundlePath(folder);
        const std::string said = DemoBundle::problem();
        EXPECT_NE(said.find(problem), std::string::npos) << folder << ": " << said;
    }
    // A settings file that is there but does not parse is named as such.
    const std::filesystem::path broken = home / "broken-settings";
    std::filesystem::copy(shipped, broken, std::filesystem::copy_options::recursive);
    std::ofstream(broken / "KXSettings.plist", std::ios::trunc) << "<plist><dict><key>QVWebSignKey</key>";
    ns::Bundle::setMainBundlePath(broken.string());
    EXPECT_EQ(DemoBundle::problem(),
              "the bundle folder " + broken.string() + ": KXSettings.plist is not a property list");
    ns::Bundle::setMainBundlePath(std::nullopt);
    EXPECT_EQ(DemoBundle::problem(), "");
}

TEST(KxgameOptions, RefusesACaFileItCannotUse) {
    RestoreCAFile restoreCAFile;
    const std::string notPem = (std::filesystem::path(std::getenv("KX_HOME")) / "not.pem").string();
    std::ofstream(notPem) << "hello";
    // A block that looks like a certificate but does not decode would be trusted as nothing.
    const std::string junk = (std::filesystem::path(std::getenv("KX_HOME")) / "junk.pem").string();
    std::ofstream(junk)
        << "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/ca.pem", "KX_CA_FILE names /nonexistent/ca.pem, which cannot be read"},
        {notPem, "KX_CA_FILE names " + notPem + ", which holds no PEM certificate"},
        {junk, "KX_CA_FILE names " + junk + ", whose first PEM certificate does not decode"},
    };
    for (const auto& [file, problem] : cases) {
        ns::setEnvironmentValue("KX_CA_FILE", file);
        EXPECT_EQ(DemoServers::callersCAProblem(), problem);
    }
}

// A refused request on a road (an HTTP error from the game server) ends it unexpectedly, named.
TEST_F(KxgamePlayer, ARefusedRequestIsNamedWithItsRoad) {
    std::ostringstream out;
    DemoServers servers({}, out);
    servers.game->server().setFaults(testkit::Faults::answering(500, "/fullpay/"));
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(has(out.str(), "kxgame: the payment road ended unexpectedly: "));
    EXPECT_TRUE(has(out.str(), "the game server (game, h5.kxgame.example) answered ")) << out.str();
    EXPECT_TRUE(has(out.str(), "/fullpay/ with HTTP 500")) << out.str();
    EXPECT_FALSE(has(out.str(), "the login road ended unexpectedly")) << out.str();
    EXPECT_FALSE(has(out.str(), "every road ended as expected"));
}

// A game server whose accepted login names no user: the login road ends there, with the shell's reason.
TEST_F(KxgamePlayer, AnAcceptedLoginThatNamesNoUserEndsTheLoginRoad) {
    testkit::GameWebServer game(testkit::StandInServer::Options{});  // plain HTTP, not in the host map
    game.setAcceptedLoginSpoiler([](nlohmann::json& answer) { answer["data"] = nlohmann::json::object(); });
    std::ostringstream out;
    DemoServers servers({{"game", game.server().baseURL()}}, out);
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(has(out.str(), "kxgame: the login road ended unexpectedly: ")) << out.str();
    EXPECT_TRUE(has(out.str(), "checkLogin error: the answer's data has no uid")) << out.str();
    EXPECT_FALSE(has(out.str(), "the game server accepted the login")) << out.str();
}

// A server that answers without end fails the road at its client's bound, named.
TEST_F(KxgamePlayer, AnAnswerWithoutEndIsNamedWithItsRoad) {
    std::ostringstream out;
    DemoServers servers({}, out);
    servers.game->server().setFaults(testkit::Faults::endlessBody("/fullpay/"));
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(has(out.str(), "kxgame: the payment road ended unexpectedly: "));
    EXPECT_TRUE(has(out.str(), "the game server (game, h5.kxgame.example) answered ")) << out.str();
    EXPECT_TRUE(has(out.str(),
                    "/fullpay/: answer over its client's bound: resource exceeds maximum size (the answer "
                    "passed its bound of " +
                        std::to_string(KxHttp::kMaxAnswerLength) + " bytes)"))
        << out.str();
    EXPECT_FALSE(has(out.str(), "every road ended as expected"));
}

// A game server that answers bytes that are no page: the engine shows them, but the page never calls
// the shell, so the start-up road ends there with that reason, not at a login window later.
TEST_F(KxgamePlayer, AStartPageThatIsNotTheGamesEndsTheStartUpRoad) {
    std::ostringstream out;
    DemoServers servers({}, out);
    servers.game->server().setFaults(testkit::Faults::garbage("/game/.*"));
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(has(out.str(),
                    "kxgame: the start-up road ended unexpectedly: the start page "
                    "https://h5.kxgame.example/game/184/ is not the game's: it made no call to "
                    "the shell within 20 s"))
        << out.str();
    EXPECT_TRUE(has(out.str(), "kxgame: the login road was not played")) << out.str();
    EXPECT_FALSE(has(out.str(), "login window")) << out.str();
}

// A game that hears no tap on its canvas: the game tap road ends with the count, and the roads after
// it are still played.
TEST_F(KxgamePlayer, AGameThatHearsNoTapEndsTheGameTapRoad) {
    const std::filesystem::path bundle = std::filesystem::path(std::getenv("KX_HOME")) / "deaf-game";
    std::filesystem::copy(ns::Bundle::main()->bundlePath(), bundle, std::filesystem::copy_options::recursive);
    std::string page;
    {
        std::ifstream in(bundle / "game" / "index.html");
        page.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t counter = page.find("kx.taps++;");
    ASSERT_NE(counter, std::string::npos);
    page.erase(counter, std::string_view("kx.taps++;").size());
    std::ofstream(bundle / "game" / "index.html", std::ios::trunc) << page;
    ns::Bundle::setMainBundlePath(bundle.string());
    std::ostringstream out;
    DemoServers servers({}, out);
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    ns::Bundle::setMainBundlePath(std::nullopt);
    EXPECT_TRUE(has(out.str(), "[tap] the game counted 0 taps\n")) << out.str();
    EXPECT_TRUE(
        has(out.str(), "kxgame: the game tap road ended unexpectedly: the game counted 0 taps of one"))
        << out.str();
    EXPECT_TRUE(has(out.str(), "kxgame: the login road ended as expected")) << out.str();
}

TEST_F(KxgamePlayer, AGameServerThatIsDownFailsTheStartUpRoad) {
    std::ostringstream out;
    DemoServers servers({}, out);
    const int port = servers.game->server().port();
    servers.game->server().stop();
    // The game's name leads to the closed port: connections are refused.
    ns::URLHostMap::shared().map(testkit::GameWebServer::kHost, 443, {"127.0.0.1", port});
    EXPECT_EQ(playOnce(out, servers), 1) << out.str();
    EXPECT_TRUE(
        has(out.str(), "kxgame: the start-up road ended unexpectedly: the game page did not load from "))
        << out.str();
    // The roads that need the page are not played, and the run does not claim success.
    EXPECT_TRUE(has(out.str(), "kxgame: the roads that need the game page were not played")) << out.str();
    EXPECT_FALSE(has(out.str(), "page -> login")) << out.str();
    EXPECT_FALSE(has(out.str(), "every road ended as expected")) << out.str();
}

}  // namespace
