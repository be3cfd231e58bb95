// ui::LayoutConstraint: a relation between two views' layout attributes, kept and read but not
// solved: views place themselves in layoutSubviews the way their constraints say, and a constraint
// object exists where code reads or changes its constant. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;

enum class LayoutAttribute {
    NotAnAttribute = 0,
    Left = 1,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

enum class LayoutConstraintAxis { Horizontal = 0, Vertical = 1 };

using LayoutPriority = float;
inline constexpr LayoutPriority LayoutPriorityRequired = 1000;
inline constexpr LayoutPriority LayoutPriorityDefaultHigh = 750;
inline constexpr LayoutPriority LayoutPriorityDefaultLow = 250;

class LayoutConstraint {
public:
    // first.attribute (relation) second.attribute x multiplier + constant; no second item for a
    // constant size.
    static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& first,
                                                                LayoutAttribute firstAttribute,
                                                                LayoutRelation relation,
                                                                const std::shared_ptr<View>& second,
                                                                LayoutAttribute secondAttribute,
                                                                Float multiplier, Float constant);

    // The visual format language for one axis ("H:" by default, or "V:"): superview edges "|",
    // views "[name]", and spacing "-", "-20-", "-margin-" or "-(>=margin)-" (a number or a
    // metric, with "==", ">=" or "<="). Raises ns::InvalidArgumentException for anything else or
    // for a name missing from `views`.
    static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat(
        const std::string& format, const std::map<std::string, Float>& metrics,
        const std::map<std::string, std::shared_ptr<View>>& views);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    Float multiplier() const { return multiplier_; }

    Float constant = 0;
    LayoutPriority priority = LayoutPriorityRequired;
    std::string identifier;

private:
    std::weak_ptr<View> first_, second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
    LayoutRelation relation_ = LayoutRelation::Equal;
    Float multiplier_ = 1;
};

}  // namespace ui
