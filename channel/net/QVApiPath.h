// The channel server's API table: the SDK version, the base address (every path is appended to it as
// plain text), the box application's scheme and pages, and the relative paths of every call.
#pragma once

#include <array>
#include <cstddef>

enum QVApiIndex : std::size_t {
    QVApiSdkVersion,       // "4"
    QVApiBaseURL,          // ends in "/sdkapicoupon2/"
    QVApiBoxScheme,        // "tarnBox://"
    QVApiRebateTarget,     // "fanliURL"
    QVApiWxRefererScheme,  // the channel server's host name followed by "://"
    QVApiBoxWebPage,       // ends in "/reduded/welcome/box"
    QVApiAddLoginLog,      // form transport from here on where noted (F), else encoded
    QVApiOneRegister,
    QVApiPhoneLogin,
    QVApiAutoLogin,
    QVApiForgetPassword,
    QVApiSmsCode,  // F
    QVApiPasswordLogin,
    QVApiRegister,
    QVApiIdCheck,
    QVApiNotice,
    QVApiSetRole,
    QVApiSubAccounts,
    QVApiMySubAccounts,
    QVApiAddSubAccount,
    QVApiLogout,
    QVApiSetTime,
    QVApiUserHome,
    QVApiNews,  // F
    QVApiWxBuyPtb,
    QVApiZorareBuyPtb,
    QVApiEditSubAccount,
    QVApiBindPhone,
    QVApiUnbindPhone,
    QVApiPtbIncomeLog,     // F
    QVApiPtbSpendingLog,   // F
    QVApiDjqIncomeLog,     // F
    QVApiDjqSpendingLog,   // F
    QVApiStarIncomeLog,    // F
    QVApiStarSpendingLog,  // F
    QVApiBookingList,      // F
    QVApiMyBookingList,    // F
    QVApiCouponLists,      // F
    QVApiMyCoupon,         // F
    QVApiCouponRecord,     // F
    QVApiCouponAllRecord,  // F
    QVApiGetCoupon,
    QVApiGetCouponAll,
    QVApiWelfare,       // F
    QVApiGameActivity,  // F
    QVApiGiftCards,     // F
    QVApiReceiveCard,
    QVApiServerLists,     // F
    QVApiGuides,          // F
    QVApiCommentsGet,     // F
    QVApiCommentsList,    // F
    QVApiCommentsCommit,  // F
    QVApiCommentsGood,    // F
    QVApiNewsList,        // F
    QVApiPayCoupons,
    QVApiPayWays,
    QVApiGetDjq,
    QVApiDjqPay,
    QVApiStarCoinPay,
    QVApiPtbPay,
    QVApiGetTtb,
    QVApiSdkInfo,
    QVApiPayRecords,
    QVApiH5Pay,
    QVApiWxH5Pay,
    QVApiWxH5OtherPay,
    QVApiZorareAppPay,
    QVApiZorareAppOtherPay,
    QVApiPayPoll,
    QVApiAgreement,  // web page
    QVApiPrivacy,    // web page
    QVApiCount
};

inline constexpr std::array<const char*, QVApiCount> kQVApiTable = {
    "4",
    // The codec only encodes, so the channel server is reached over verified TLS.
    "https://api.tolvek.example/sdkapicoupon2/",
    "tarnBox://",
    "fanliURL",
    "api.tolvek.example://",
    "http://www.tolvek.example/reduded/welcome/box",
    "Index/adddllog",
    "login/oneRegister",
    "Login/telregister",
    "Login/auto_login",
    "Sdkhome/forgetpassword",
    "Sdkhome/yzm",
    "login/dologin",
    "login/register",
    "login/idcheck",
    "Sdkmsg/getmsg",
    "User/setRole",
    "loginxiao/xiaohao",
    "Sdkhome/myxiaohao",
    "loginxiao/addxiaohao",
    "login/logout",
    "login/setTime",
    "sdkhomexiao/index",
    "Mynews/news",
    "Wxh5ptb/wxpay",
    "Zorare/zorare",
    "Sdkhome/editxiaohao",
    "Sdkhome/bdtel",
    "Sdkhome/jiebang",
    "Userexpand/getptblog",
    "Userexpand/payptblog",
    "Sdkhome/getdjqlog",
    "Sdkhome/paydjqlog",
    "Sdkhome/getstarcoinlog",
    "Sdkhome/paystarcoinlog",
    "Sdkhome/bookinglist",
    "Sdkhome/mybookinglist",
    "Sdkdetailxiao/couponlists",
    "Sdkhomexiao/mycoupon",
    "Sdkdetailxiao/record",
    "Sdkdetailxiao/allRecord",
    "Sdkdetailxiao/getcoupon",
    "Sdkdetailxiao/getcouponall",
    "Sdkdetail/fuli",
    "Sdkdetail/gameActivity",
    "Sdkdetail1/card",
    "Card1/receive",
    "Server/lists2",
    "Sdkdetail/gonglue",
    "Sdkcomments/get",
    "Sdkcomments/listscomments",
    "Sdkcomments/commit",
    "Sdkcomments/good",
    "Mynews/listnews",
    "payxiao/getcoupons",
    "PayBillion/getPayWayios",
    "Ttbpay/getDJQ",
    "TtbpayBillion/djqpay",
    "TtbpayBillion/starcoinpay",
    "TtbpayBillion/ttbnew",
    "Ttbpay/getTTB",
    "Service/getkefu",
    "pay/payRecords",
    "H5pay/pay",
    "Wxh5Billion/h5pay",
    "Wxh5otherBillion/h5pay",
    "ZorareappBillion/apppay",
    "ZorareappotherBillion/apppay",
    "Pay/getUserSuccess",
    "Agreement/xieyi",
    "User/yinsi",
};
static_assert(kQVApiTable.size() == 71);

inline constexpr const char* QVApi(QVApiIndex index) {
    return kQVApiTable[index];
}
