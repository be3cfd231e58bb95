/*
 * Builds one error entry from a numeric kind and renders it as a comma-separated group; a kind
 * outside 1..4 leaves the type nil, which prints as "-" through safeString.
 */
#include "paysdk/track/MQPErrorTrack.h"

#include "paysdk/track/MQPTrackUtil.h"

MQPErrorTrack MQPErrorTrack::initWithError(int kind, std::string code, std::string detail) {
    static const char* const kTypes[] = {"ex", "ne", "cs", "wr"};
    MQPErrorTrack track;
    if (kind >= 1 && kind <= 4) track.errorType = kTypes[kind - 1];
    track.errorCode = std::move(code);
    track.errorDetail = std::move(detail);
    return track;
}

std::string MQPErrorTrack::description() const {
    return MQPTrackUtil::safeString(errorType.value_or("")) + "," + MQPTrackUtil::safeString(errorCode) +
           "," + MQPTrackUtil::safeString(errorDetail) + ",-";
}
