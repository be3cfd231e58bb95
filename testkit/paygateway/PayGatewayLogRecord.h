// What the payment gateway's log endpoint takes: the protocol head of a log request and the text of
// one transaction's track record, "[(-,<opened>),(order),(application),(SDK),(identity),(device),
// (-),(-),(<errors>),(-),(<closed>)]" whose values have been made safe (no ",", "^", "#", brackets
// or parentheses of their own; line breaks stay).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace testkit {

// Why the gateway refuses a log request's head (nullopt: it takes it).
std::optional<std::string> checkLogHead(const nlohmann::json& head);
// Why the gateway refuses a track record's text (nullopt: it takes it).
std::optional<std::string> checkLogRecord(const std::string& text);

}  // namespace testkit
