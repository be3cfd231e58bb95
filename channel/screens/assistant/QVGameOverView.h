// QVGameOverView: the play-time-limit notice that covers the whole screen for good once a minor's
// daily time is used up; it has no button and takes every touch.
#pragma once

#include "platform/ui/View.h"

class QVGameOverView : public ui::View {
public:
    // The notice built over the frame.
    static std::shared_ptr<QVGameOverView> initWithFrame(const ui::Rect& frame);

    static constexpr const char* kTitle = "防沉迷提示";
    static constexpr const char* kMessage =
        "根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。";

    std::string className() const override { return "QVGameOverView"; }

    using ui::View::View;  // an empty view: initWithFrame builds the notice

private:
    void _initUI();
};
