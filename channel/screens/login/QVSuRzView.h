// QVSuRzView: the older real-name panel: like QVLoginRzView, but always without a close button and
// without the border, detail and reward extras. Only its nib makes it.
#pragma once

#include "channel/screens/login/QVLoginRzView.h"

class QVSuRzView : public QVLoginRzView {
public:
    static std::shared_ptr<QVSuRzView> viewFromXib();

    void awakeFromNib() override {}
    // Keeps the data and hides the close button, whatever the data says.
    void setLoginData(std::shared_ptr<LoginResult> data) override;

    std::string className() const override { return "QVSuRzView"; }
    using QVLoginRzView::QVLoginRzView;
};
