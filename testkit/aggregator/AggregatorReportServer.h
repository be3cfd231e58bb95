// testkit::AggregatorReportServer: the stand-in for the aggregator's report server, whose base
// address ends in "/api". It takes the unsigned role reports (GET "gateway" with "action" "role")
// with the 26 fields it knows, each a text, those of the role left out when absent (AggregatorKeys),
// in a query that neither starts nor ends with "&",
// and the real-name payment-limit query (POST "getData" with "action" "checkRealnamePay" and eleven
// fields signed by the MD5 of "k=v&..." in their fixed order), which answers what the player has
// paid this month in "data"."amount". Fields are read as a web server decodes a query or form.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/StandInServer.h"
#include "testkit/aggregator/AggregatorWire.h"
#include "testkit/aggregator/StandInHosts.h"

namespace testkit {

class AggregatorReportServer {
public:
    struct Report {
        std::string path;
        AggregatorWire::Fields fields;  // decoded, in the order sent
        int errorId = 0;                // 0 when answered with success
        std::string refusal;            // why it was refused ("" when it was not)
        std::optional<std::string> field(std::string_view name) const {
            return AggregatorWire::field(fields, name);
        }
    };

    // The eleven signed fields of the payment-limit query, in the order the sign covers them.
    static const std::vector<std::string>& payDataFields();

    explicit AggregatorReportServer(StandInServer::Scheme scheme = StandInServer::Scheme::HTTP);

    // Publishes the server as hostName:port (the scheme's default port when 0); answers the report
    // base address, "http://<host>/api".
    std::string publish(const std::string& hostName, int port = 0);
    StandInServer& server() { return hosts_[0]; }
    void takeDown() { hosts_.takeDown(0); }
    void setErrorPage(std::optional<int> status) { hosts_.setErrorPage(0, status); }

    // What the query answers for this product and user (0 until set).
    void setMonthlyPaid(const std::string& productCode, const std::string& uid, double amount);

    // Every report and query received, with their answers' error ids.
    std::vector<Report> reports() const;
    // The accepted role reports.
    std::vector<Report> roleReports() const;

private:
    Reply gateway(const RecordedRequest& request);
    Reply payData(const RecordedRequest& request);
    Reply answer(Report report, const nlohmann::json& envelope);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, double> paid_;
    std::vector<Report> reports_;
    StandInHosts hosts_;  // last: stops before the state above goes away
};

}  // namespace testkit
