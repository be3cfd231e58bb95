// Ends a wallet payment a test left running (a wallet that never answered), so that nothing of it
// reaches the next test: the provider forgets its order and closure, so that the next order is not
// taken for a repeat, and the plug's completion, which reaches the finished test's objects, hears a
// cancellation now instead of a later test's result.
#pragma once

#include "channel/screens/pay/QVPayPlug.h"
#include "paysdk/core/ZovodiZAD.h"
#include "platform/foundation/Value.h"

inline void endRunningPayment() {
    ZovodiZAD::defaultService().cleanData();
    QVPayPlug& plug = QVPayPlug::sharedInstance();
    if (plug.isPaying()) plug.setZorareResultDic(ns::Dictionary{{"resultStatus", "6001"}});
}
