/*
 * Records every request as a Report, with its decoded fields and the error id of its answer.
 * gateway checks a role report's query against roleReportKeys. payData checks the payment-limit
 * form and its MD5 sign, then answers the amount that setMonthlyPaid set. Both finish in answer,
 * which records under the mutex.
 */
#include "testkit/aggregator/AggregatorReportServer.h"

#include "aggregator/core/NSString_Extend.h"
#include "platform/base/NoDestructor.h"
#include "testkit/aggregator/AggregatorKeys.h"

namespace testkit {

namespace {

using AggregatorWire::failure;
using AggregatorWire::success;

}  // namespace

const std::vector<std::string>& AggregatorReportServer::payDataFields() {
    static const kx::NoDestructor<std::vector<std::string>> fields(
        std::vector<std::string>{"uid", "productCode", "realStatus", "action", "gameVersion", "sdkVersion",
                                 "channelVersion", "time", "deviceId", "age", "channelCode"});
    return *fields;
}

// Each host given to hosts_ gets both routes; the leading ".*" accepts any path before "/api".
AggregatorReportServer::AggregatorReportServer(StandInServer::Scheme scheme)
    : hosts_([this](std::size_t host) {
          hosts_.route(host, "GET", ".*/api/gateway",
                       [this](const RecordedRequest& r) { return gateway(r); });
          hosts_.route(host, "POST", ".*/api/getData",
                       [this](const RecordedRequest& r) { return payData(r); });
      }) {
    StandInServer::Options options;
    options.scheme = scheme;
    hosts_.add(std::move(options));
}

std::string AggregatorReportServer::publish(const std::string& hostName, int port) {
    if (port == 0) port = server().isHTTPS() ? 443 : 80;
    return hosts_.publish(0, hostName, port) + "/api";
}

void AggregatorReportServer::setMonthlyPaid(const std::string& productCode, const std::string& uid,
                                            double amount) {
    std::lock_guard lock(mutex_);
    paid_[{productCode, uid}] = amount;
}

Reply AggregatorReportServer::answer(Report report, const nlohmann::json& envelope) {
    // An envelope without "result" counts as a failure; the recorded id is "error"."id", 0 when
    // absent.
    if (!envelope.value("result", false)) report.errorId = envelope["error"].value("id", 0);
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
    return Reply::json(envelope);
}

Reply AggregatorReportServer::gateway(const RecordedRequest& request) {
    Report report{request.path, {}, 0, {}};
    std::optional<AggregatorWire::Fields> fields = AggregatorWire::parseForm(request.query);
    if (!fields) {
        report.refusal = "the query is not a form";
    } else {
        report.fields = std::move(*fields);
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, value] : report.fields) {
            // A repeated field keeps its last value in the object. Each later check overwrites
            // refusal, so the recorded reason is the last that applied.
            if (object.contains(name)) report.refusal = "field \"" + name + "\" given twice";
            object[name] = value;
        }
        if (request.query.ends_with("&")) report.refusal = "the query ends with \"&\"";
        if (request.query.starts_with("&")) report.refusal = "the query starts with \"&\"";
        if (auto why = AggregatorKeys::check(object, {&AggregatorKeys::roleReportKeys()}))
            report.refusal = *why;
    }
    if (!report.refusal.empty())
        return answer(std::move(report),
                      failure(AggregatorErrors::kBadRequest, AggregatorErrors::kBadRequestMessage));
    return answer(std::move(report), success());
}

Reply AggregatorReportServer::payData(const RecordedRequest& request) {
    Report report{request.path, {}, 0, {}};
    std::optional<AggregatorWire::Fields> fields = AggregatorWire::parseForm(request.body);
    if (!fields)
        return answer(std::move(report),
                      failure(AggregatorErrors::kBadRequest, AggregatorErrors::kBadRequestMessage));
    report.fields = std::move(*fields);

    // The sign covers the eleven fields in their fixed order, without a key.
    std::string signedText;
    // Values go in decoded: for uid "u1" and productCode "P1" the text starts
    // "uid=u1&productCode=P1&realStatus=". A missing field answers bad request before the sign is
    // read.
    for (const std::string& name : payDataFields()) {
        std::optional<std::string> value = report.field(name);
        if (!value)
            return answer(std::move(report),
                          failure(AggregatorErrors::kBadRequest, AggregatorErrors::kBadRequestMessage));
        signedText += (signedText.empty() ? "" : "&") + name + "=" + *value;
    }
    // This check comes before the sign's, so a wrong action with a matching sign answers bad
    // request. Fields other than the eleven and "sign" are not examined.
    if (!report.field("sign") || report.field("action") != "checkRealnamePay")
        return answer(std::move(report),
                      failure(AggregatorErrors::kBadRequest, AggregatorErrors::kBadRequestMessage));
    if (report.field("sign") != NSString_Extend::md5Stringg(signedText))
        return answer(std::move(report), failure(AggregatorErrors::kBadSign, "签名错误"));

    double paid = 0;
    {
        std::lock_guard lock(mutex_);
        // A (productCode, uid) pair that was never set answers 0.
        auto it = paid_.find({*report.field("productCode"), *report.field("uid")});
        if (it != paid_.end()) paid = it->second;
    }
    return answer(std::move(report), success({{"amount", paid}}));
}

std::vector<AggregatorReportServer::Report> AggregatorReportServer::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<AggregatorReportServer::Report> AggregatorReportServer::roleReports() const {
    std::vector<Report> out;
    // reports() copies under the lock, so this filter runs unlocked. Accepted gateway reports
    // always carry action "role", since the key rules fix it.
    for (auto& report : reports())
        if (report.errorId == 0 && report.field("action") == "role") out.push_back(std::move(report));
    return out;
}

}  // namespace testkit
