/*
 * Builds the older real-name panel, using QVLoginRzView::build with false, and registers it under
 * "QVSuRzView". Its setLoginData stores the data and hides the close button in every case.
 */
#include "channel/screens/login/QVSuRzView.h"

#include "channel/screens/login/QVPanelParts.h"

namespace {

std::vector<std::shared_ptr<ui::View>> buildSuRzView(const std::shared_ptr<ui::Responder>&) {
    auto view = std::make_shared<QVSuRzView>(ui::Rect{{0, 0}, {315, 330}});
    // The flag passed as false leaves out the extras that the QVLoginRzView form of this panel can
    // carry.
    QVLoginRzView::build(*view, false);
    return {view};
}

KX_REGISTER_NIB("QVSuRzView", buildSuRzView);

}  // namespace

std::shared_ptr<QVSuRzView> QVSuRzView::viewFromXib() {
    return QVPanelParts::loadNib<QVSuRzView>("QVSuRzView");
}

void QVSuRzView::setLoginData(std::shared_ptr<LoginResult> data) {
    loginData_ = std::move(data);
    // The close button is hidden regardless of the data, so this panel can only be left through
    // its other controls.
    closeBtn->setHidden(true);
}
