// The payment SDK's track record files (keyed archives of a transaction's record) read back from the
// track folder, as a damaged or planted file there presents them. A file that decodes gives a record
// whose line can be made and which writes back, under a name inside the folder, to the same record;
// one that does not is deleted.
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "paysdk/track/MQPTrackModel.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/storage/FileManager.h"

namespace {

namespace fs = std::filesystem;

bool sameRecord(const MQPTrackModel& a, const MQPTrackModel& b) {
    return a.logTime == b.logTime && a.orderInfo == b.orderInfo && a.appInfo == b.appInfo &&
           a.sdkInfo == b.sdkInfo && a.tidInfo == b.tidInfo && a.devInfo == b.devInfo &&
           a.errorTrack == b.errorTrack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const std::string name = "mqpsdklog_fuzz.log";
    const std::string path = *MQPTrackUtil::pathWithFileName(name);
    kxfuzz::check(ns::writeToFile(kxfuzz::data(bytes, size), path, false));
    auto record = MQPTrackUtil::readTrackFromFile(name);
    if (!record) {
        kxfuzz::check(!fs::exists(path));
        return 0;
    }
    fs::remove(path);
    (void)record->getTrackLogData();
    (void)record->shouldUpload();
    if (auto written = MQPTrackUtil::writeTrackIntoFile(*record)) {
        const std::string folder = *MQPTrackUtil::trackCachePath();
        kxfuzz::check(written->find('/') == std::string::npos);
        kxfuzz::check(fs::is_regular_file(folder + "/" + *written));
        auto again = MQPTrackUtil::readTrackFromFile(*written);
        kxfuzz::check(again && sameRecord(*again, *record));
        fs::remove(folder + "/" + *written);
    }
    return 0;
}
