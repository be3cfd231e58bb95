// The built-in addresses of the aggregator's servers: the API server (HTTPS; the server list may
// put more in front of it), the report server (its base ends in "/api") and the two content
// servers that hold the anti-addiction rules and the server list.
#pragma once

inline constexpr const char* kAggregatorApiBaseURL = "https://api.rarar.example";
inline constexpr const char* kAggregatorReportBaseURL = "http://report.rarar.example/api";
inline constexpr const char* kAggregatorRulesBaseURL = "http://rules.rarar.example";
inline constexpr const char* kAggregatorServerListBaseURL = "http://list.rarar.example";

// The aggregator's version, as its servers see it.
inline constexpr const char* kAggregatorSDKVersion = "2.5.3";
