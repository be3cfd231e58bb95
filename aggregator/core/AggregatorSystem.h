// The system version checks of the aggregator: alerts and the older device queries depend on them.
#pragma once

namespace AggregatorSystem {

// Whether the system version (read as a number, "13.5" as 13.5) is at least `version`.
bool versionAtLeast(double version);

}  // namespace AggregatorSystem
