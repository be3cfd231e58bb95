// DTRpcBaseOperation: a URL request operation that checks the gateway's reply: HTTP 200, a text, a
// JSON object, and "resultStatus" 1000 with its "result".
#pragma once

#include "paysupport/rpc/DTURLRequestOperation.h"

class DTRpcBaseOperation : public DTURLRequestOperation {
public:
    using DTURLRequestOperation::DTURLRequestOperation;

    // The reply's JSON object, checked once; nothing (with the operation's error set) when the reply
    // fails a check.
    ns::Value responseJSON();
    void setResponseJSON(ns::Value json);  // also forgets resultJSON
    // The reply's "result" when "resultStatus" is 1000; otherwise the gateway's status becomes the error.
    ns::Value resultJSON();

private:
    ns::Value responseJSON_;
    ns::Value resultJSON_;
};
