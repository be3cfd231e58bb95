// CXRHelperBtn: the draggable floating assistant button over the game, which snaps to the nearest
// edge and opens the user centre on a tap, and the online-time report of the signed-in user.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/net/QVResponseModels.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/ui/Button.h"

// Posted (object: the button) when a tap asks for the user centre; the user centre presents itself
// on the top window's root screen and takes userCenterLogoutBlock() as its logout callback.
inline constexpr const char* CXRHelperBtnOpenUserCenterNotification =
    "CXRHelperBtnOpenUserCenterNotification";

class CXRHelperBtn : public ui::Button {
public:
    // The login window's failure callback (message, code), used to report a logout.
    using FailedBlockType = std::function<void(const std::string& message, const std::string& code)>;

    // Geometry and timing of the button.
    static constexpr double kWidth = 60;
    static constexpr double kHeight = 90;
    static constexpr double kEdgeMargin = 60;
    static constexpr double kDragThreshold = 30;
    static constexpr double kDragSpeed = 600;  // points per second
    static constexpr double kSnapDuration = 0.1;
    static constexpr double kDimmedAlpha = 0.5;
    static constexpr double kDraggingAlpha = 0.51;
    static constexpr double kImageInset = 30;
    static constexpr double kReportInterval = 120;

    enum Direction { Left = 0, Top = 1, Right = 2, Bottom = 3, None = 4 };

    // The one button, made on first use on the top window.
    static std::shared_ptr<CXRHelperBtn> shared();
    static void show();
    static void hide();

    void setStatus(int status);
    int status() const { return status_; }
    void recordScreenStatus();
    // Touch released inside: a tap opens the user centre, the end of a drag snaps to an edge.
    void endDo();
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    int checkingDirection() const;
    void startAnimation(int direction);
    void starMoveToCenter(ui::Point point);
    void moveWhenTouchToChangesStatus();
    // Hides the button and asks for the user centre.
    void doShowHelperVC();
    // What the user centre runs when the user logs out inside it: the logout goes to the failure
    // callback as ("注销", "-9") and the online-time timer stops.
    std::function<void()> userCenterLogoutBlock();

    // Starts (or restarts) the online-time report: a report every 120 s from 120 s on.
    void startTimer();
    // Stops the report; nothing more goes out for this session.
    void stopTimer();
    bool isTimerRunning() const { return timer != nullptr; }

    void setFailedBlock(FailedBlockType block) { FailedBlock = std::move(block); }
    void setLoginData(LoginResult data) { loginData = std::move(data); }

    double keyWindowWidth = 0;
    double keyWindowHeight = 0;
    int btnAnimations = None;
    int screenFlag = 0;
    bool isMoving = false;
    int touchCount = 0;
    FailedBlockType FailedBlock;
    LoginResult loginData;

    void didMoveToWindow() override;
    std::string className() const override { return "CXRHelperBtn"; }

    CXRHelperBtn();
    ~CXRHelperBtn() override;

private:
    void init();
    void requestTimer();
    void setImageNamed(const std::string& name, ui::EdgeInsets insets);

    int status_ = 0;
    std::shared_ptr<dispatch::TimerSource> timer;
};
