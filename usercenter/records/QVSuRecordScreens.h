// The user centre's record and message screens, registered by class name for the home and the
// coupon centre that open them.
#pragma once

namespace QVSuRecordScreens {

// Registers "QVSuMyCouponVC", "QVSuBillVC", "QVUserMsgVC" and "QVSuOrderVC".
void registerAll();

}  // namespace QVSuRecordScreens
