// QVProgressDP: a small loading view: a ring of nine grey dots that pulse one after the other, and
// under it an optional grey title followed by three, two or one dots in turn.
#pragma once

#include <memory>
#include <string>

#include "platform/runloop/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

class QVProgressDP : public ui::View {
public:
    // Builds the ring from the bounds at this moment (initWithFrame:).
    explicit QVProgressDP(const ui::Rect& frame = {});
    ~QVProgressDP() override;

    // Starts the ring, adds the title label and starts the 0.2 s title timer.
    void showWithTitle(const std::string& title);
    // Starts the pulse, putting the ring back on screen when an earlier dismiss took it away.
    void show();
    // Stops the pulse, removes the ring and the label, invalidates the title timer.
    void dismiss();
    // One step of the title's dots, by the label's tag.
    void changeLable();

    std::weak_ptr<ui::ImageView> imageView;
    std::shared_ptr<ui::Label> label() const { return label_.lock(); }
    const std::string& title() const { return title_; }
    std::shared_ptr<ns::Timer> timer() const { return timer_.lock(); }
    std::shared_ptr<ui::Layer> dotLayer() const { return dotLayer_; }
    std::shared_ptr<ui::ReplicatorLayer> replayer() const { return replayer_; }
    std::string className() const override { return "QVProgressDP"; }

private:
    void setup();
    void initLoadView();
    void showLoadView();
    void dimssLoadView();

    std::weak_ptr<ui::Label> label_;
    std::string title_;
    std::weak_ptr<ns::Timer> timer_;  // the run loop owns it
    // Kept (not only held by the layer tree) so that a show after a dismiss can put the ring back.
    std::shared_ptr<ui::Layer> dotLayer_;
    std::shared_ptr<ui::ReplicatorLayer> replayer_;
};
