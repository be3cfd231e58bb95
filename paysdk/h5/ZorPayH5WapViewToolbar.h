// ZorPayH5WapViewToolbar: the cashier page's bottom bar with a close and a refresh button, shown while
// a page loads when the navigation bar is hidden.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

class ZorPayH5WapViewToolbar : public ui::View {
public:
    using Block = std::function<void()>;

    // Background "bar" and the two buttons, with images from the resource folder.
    static std::shared_ptr<ZorPayH5WapViewToolbar> create(const ui::Rect& frame,
                                                          const std::string& bundleName);

    Block shutDownBlock;
    Block refreshBlock;
    const std::shared_ptr<ui::ImageView>& bgImageView() const { return bgImageView_; }
    const std::shared_ptr<ui::Button>& refreshButton() const { return refreshButton_; }
    const std::shared_ptr<ui::Button>& shutDownButton() const { return shutDownButton_; }

    void setShutDown(Block shutDown, Block refresh);
    void shutDown(ui::Button& sender);
    void refresh(ui::Button& sender);
    // An image of the resource folder: "folder/name"; none when missing.
    static std::shared_ptr<ui::Image> imageNamed(const std::string& name, const std::string& bundleName);

    void layoutSubviews() override;
    std::string className() const override { return "ZorPayH5WapViewToolbar"; }

private:
    explicit ZorPayH5WapViewToolbar(const ui::Rect& frame);
    void build(const std::string& bundleName);
    std::shared_ptr<ui::ImageView> bgImageView_;
    std::shared_ptr<ui::Button> refreshButton_;
    std::shared_ptr<ui::Button> shutDownButton_;
};
