// DARIRedudERIPayOrderInfo: one order of the game, as handed to the facade's payment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class DARIRedudERIPayOrderInfo : public ns::Object {
public:
    static std::shared_ptr<DARIRedudERIPayOrderInfo> info() {
        return std::make_shared<DARIRedudERIPayOrderInfo>();
    }

    float amount = 0;         // total in yuan
    float price = 0;          // unit price; 0 means not given
    std::uint64_t count = 0;  // 0 means not given

    // Stored as the value's "%@" text.
    void setGoodsID(const ns::Value& v) { goodsID_ = ns::Value(v.description()); }
    void setProductName(const ns::Value& v) { productName_ = ns::Value(v.description()); }
    void setCpOrderID(const ns::Value& v) { cpOrderID_ = ns::Value(v.description()); }
    // null stores "", otherwise the value's text.
    void setQuantifier(const ns::Value& v);
    void setCallbackUrl(const ns::Value& v) { callbackUrl_ = v; }
    void setExtrasParams(const ns::Value& v) { extrasParams_ = v; }
    void setProductDesc(const ns::Value& v) { productDesc_ = v; }

    const ns::Value& goodsID() const { return goodsID_; }
    const ns::Value& productName() const { return productName_; }
    const ns::Value& cpOrderID() const { return cpOrderID_; }
    const ns::Value& quantifier() const { return quantifier_; }
    const ns::Value& callbackUrl() const { return callbackUrl_; }
    const ns::Value& extrasParams() const { return extrasParams_; }
    const ns::Value& productDesc() const { return productDesc_; }

    std::string description() const override;

private:
    ns::Value goodsID_, productName_, cpOrderID_, callbackUrl_, extrasParams_, productDesc_, quantifier_;
};
