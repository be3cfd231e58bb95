// UIView(APEX): a loading overlay (a ZorPayLoadView over a clear mask) kept by the current window;
// both operations run on the main queue.
#pragma once

namespace UIView_APEX {

void showLoading();
void dismissLoading();

}  // namespace UIView_APEX
