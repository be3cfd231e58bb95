// The channel server's JSON replies mapped to the models the login window and the user centre show
// (sub-accounts, reviews, coupons, bookings, messages), and to a model that uses every kind of
// mapping (nested models, typed arrays, URLs, key paths). Any text maps to models or to nothing, never
// a crash; what maps is written back to JSON that parses again.

#include "channel/screens/login/QVSubViewModel.h"
#include "fuzz/FuzzSupport.h"
#include "modelmap/NSObject_QVKeyValue.h"
#include "platform/foundation/Json.h"
#include "tests/modelmap/Models.h"
#include "usercenter/accounts/QVSuSubNameModel.h"
#include "usercenter/coupons/QVSuCouponModel.h"
#include "usercenter/messages/QVSuOrderModel.h"
#include "usercenter/messages/QVUserMsgModel.h"
#include "usercenter/reviews/QVPingModel.h"

namespace {

using namespace NSObject_QVKeyValue;

// The models of a list, each written back to JSON that parses again.
template <class T>
void mapList(const ns::Value& list) {
    auto models = mm_objectArrayWithKeyValuesArray<T>(list);
    if (!models) return;
    for (const T& model : *models) {
        auto text = mm_JSONString(model);
        kxfuzz::check(text && ns::JSONSerialization::JSONObjectWithString(*text).isDictionary());
    }
}

template <class T>
void mapOne(const ns::Value& reply) {
    if (auto model = mm_objectWithKeyValues<T>(reply)) {
        auto text = mm_JSONString(*model);
        kxfuzz::check(text && ns::JSONSerialization::JSONObjectWithString(*text).isDictionary());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    // The reviews' model registers itself in its own file: that it is linked in shows here.
    static const rt::Class* ping = rt::Class::named("QVPingModel");
    kxfuzz::check(ping && !ping->properties().empty());
    const ns::Value reply = ns::JSONSerialization::JSONObjectWithString(kxfuzz::text(bytes, size));
    if (reply.isNil()) return 0;
    // Where the screens find their lists: the reply itself, "c", "c"."data" and "c"."lists".
    for (const ns::Value* list : {&reply, &reply["c"], &reply["c"]["data"], &reply["c"]["lists"]}) {
        QVSubViewModel::modelsWithArray(*list);
        mapList<QVPingModel>(*list);
        mapList<QVSuCouponModel>(*list);
        mapList<QVSuSubNameModel>(*list);
        mapList<QVSuOrderModel>(*list);
        mapList<QVUserMsgModel>(*list);
        mapList<MmGame>(*list);
    }
    mapOne<MmGame>(reply);
    mapOne<MmPaths>(reply);
    mapOne<MmOlder>(reply);
    mapOne<MmDerived>(reply);
    return 0;
}
