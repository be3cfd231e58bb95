// ui::ReusableView and ui::CellRecycler: what table and collection views share: cells kept by
// reuse identifier, made from registered classes or nibs, and laid out only while visible. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace ui {

class ReusableView : public View {
public:
    using View::View;
    std::string reuseIdentifier;
    // Called before a queued cell is handed out again.
    virtual void prepareForReuse() {}

protected:
    // Puts the background views at the back, filling the cell; the selected one shows when selected.
    void placeBackgroundViews(const std::shared_ptr<View>& background,
                              const std::shared_ptr<View>& selectedBackground, bool selected) {
        Rect b = bounds();
        if (background) {
            background->setFrame(b);
            if (background->superview().get() != this) insertSubview(background, 0);
        }
        if (selectedBackground) {
            selectedBackground->setFrame(b);
            selectedBackground->setHidden(!selected);
            if (selectedBackground->superview().get() != this)
                insertSubview(selectedBackground, background ? 1 : 0);
        }
    }
};

template <class Cell>
class CellRecycler {
public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    void registerFactory(const std::string& identifier, Factory factory) {
        factories_[identifier] = std::move(factory);
    }
    bool isRegistered(const std::string& identifier) const { return factories_.count(identifier) > 0; }

    // A queued cell (prepared for reuse), else a new one from the registration, else none.
    std::shared_ptr<Cell> dequeue(const std::string& identifier) {
        auto& pool = pools_[identifier];
        if (!pool.empty()) {
            auto cell = pool.back();
            pool.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto it = factories_.find(identifier);
        if (it == factories_.end()) return nullptr;
        auto cell = it->second();
        if (cell) cell->reuseIdentifier = identifier;
        return cell;
    }

    void enqueue(const std::shared_ptr<Cell>& cell) {
        if (cell && !cell->reuseIdentifier.empty()) pools_[cell->reuseIdentifier].push_back(cell);
    }

    // Keeps the cells whose frames meet `visible`, asks `make` for the missing ones, and queues
    // the rest; `shown`/`hidden` tell about cells entering and leaving.
    void tile(const std::vector<std::pair<IndexPath, Rect>>& frames, const Rect& visibleRect, View& host,
              const std::function<std::shared_ptr<Cell>(const IndexPath&)>& make,
              const std::function<void(Cell&, const IndexPath&)>& shown,
              const std::function<void(Cell&, const IndexPath&)>& hidden) {
        std::map<IndexPath, Rect> wanted;
        for (const auto& [path, frame] : frames)
            if (frame.intersects(visibleRect) ||
                (frame.size.height == 0 && visibleRect.contains(frame.origin)))
                wanted[path] = frame;
        for (auto it = visible.begin(); it != visible.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            auto cell = it->second;
            IndexPath path = it->first;
            it = visible.erase(it);
            cell->removeFromSuperview();
            if (hidden) hidden(*cell, path);
            enqueue(cell);
        }
        for (const auto& [path, frame] : wanted) {
            auto found = visible.find(path);
            std::shared_ptr<Cell> cell = found != visible.end() ? found->second : nullptr;
            const bool fresh = !cell;
            if (fresh) {
                cell = make(path);
                if (!cell) continue;
                visible[path] = cell;
            }
            cell->setFrame(frame);
            if (cell->superview().get() != &host) host.insertSubview(cell, 0);
            if (fresh && shown) shown(*cell, path);
        }
    }

    // Every visible cell goes back to the queues (a reload).
    void recycleAll(const std::function<void(Cell&, const IndexPath&)>& hidden) {
        auto cells = std::move(visible);
        visible.clear();
        for (auto& [path, cell] : cells) {
            cell->removeFromSuperview();
            if (hidden) hidden(*cell, path);
            enqueue(cell);
        }
    }

    // Drops one visible cell so that the next tiling asks for it again.
    void forget(const IndexPath& path) {
        auto it = visible.find(path);
        if (it == visible.end()) return;
        auto cell = it->second;
        visible.erase(it);
        cell->removeFromSuperview();
        enqueue(cell);
    }

    std::map<IndexPath, std::shared_ptr<Cell>> visible;

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> pools_;
};

}  // namespace ui
