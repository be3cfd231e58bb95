// The channel server's web pages under "/sdkapicoupon2/" (GET): the user centre's tasks page, which
// opens only with a good sign, its detail page, the customer-service page, the title-grade page, the
// reviews' rules and a message's own page.
// Each names what it shows in its title and carries the links the user centre's page rules act on.
#pragma once

#include <optional>
#include <string>

#include "testkit/StandInServer.h"

namespace testkit {

// The page of that path (after "/sdkapicoupon2/"), or none for a path that is no page. `taskSignKey`
// is the key the tasks page's sign is made with.
std::optional<Reply> channelWebPage(const RecordedRequest& raw, const std::string& page,
                                    const std::string& taskSignKey);

}  // namespace testkit
