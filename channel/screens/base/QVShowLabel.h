// QVShowLabel: a label that measures its text at a set width: it shows one line while telling how
// many lines (rows) and how much height (maxHeight) the whole text needs.
#pragma once

#include "platform/ui/Label.h"

class QVShowLabel : public ui::Label {
public:
    using ui::Label::Label;

    // Sets the frame, remembers its x, y and width, and lifts the line limit.
    void setFrame(const ui::Rect& frame);
    // Sets the text, measures it at width w and shrinks the frame to one line's height.
    void setText(const std::string& text);

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;  // the text's bounding height at width w
    double w = 0;       // the width the text is measured at
    int rows = 0;       // lines the whole text needs
    int maxHeight = 0;  // the whole text's height, rounded up

    std::string className() const override { return "QVShowLabel"; }
};
