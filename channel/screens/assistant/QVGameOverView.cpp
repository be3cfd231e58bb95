/*
 * Builds the play-time notice once: initWithFrame makes the view and runs _initUI, which dims the
 * whole frame and centres a white rounded 300 × 300 card holding a black title and a red message.
 */
#include "channel/screens/assistant/QVGameOverView.h"

#include "platform/ui/Label.h"

std::shared_ptr<QVGameOverView> QVGameOverView::initWithFrame(const ui::Rect& frame) {
    auto view = std::make_shared<QVGameOverView>(frame);
    view->_initUI();
    return view;
}

void QVGameOverView::_initUI() {
    // White 0 with alpha 0.2 is a light black veil over the game.
    setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
    auto card = std::make_shared<ui::View>(ui::Rect{{0, 0}, {300, 300}});
    // Centred on the view's bounds as they are at build time; nothing moves the card if the view
    // is resized later.
    card->setCenter({bounds().width() / 2, bounds().height() / 2});
    card->setBackgroundColor(ui::Color::whiteColor());
    card->layer().cornerRadius = 8;
    card->layer().masksToBounds = true;
    addSubview(card);

    auto title = std::make_shared<ui::Label>();
    title->setText(kTitle);
    title->setFont(ui::Font::systemFontOfSize(18));
    title->setTextColor(ui::Color::blackColor());
    title->sizeToFit();
    ui::Rect frame = title->frame();
    // 150 is half the card's width, so the fitted title is centred horizontally, 15 points from
    // the card's top.
    frame.origin = {150 - frame.width() / 2, 15};
    title->setFrame(frame);
    card->addSubview(title);

    // x 25 and width 250 leave 25 points on each side of the 300-wide card.
    auto body = std::make_shared<ui::Label>(ui::Rect{{25, 100}, {250, 100}});
    body->setNumberOfLines(0);
    body->textAlignment = ui::TextAlignment::Center;
    body->setFont(ui::Font::systemFontOfSize(16));
    body->setTextColor(ui::Color::redColor());
    body->setText(kMessage);
    card->addSubview(body);
}
