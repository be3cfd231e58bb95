// What the user centre's paged list screens share: where their table starts and how a reply's rows
// become the models of the list.
#pragma once

#include <memory>
#include <vector>

#include "modelmap/NSObject_QVKeyValue.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace QVSuListSupport {

// Under the navigation bar, which is taller on screens with a home bar.
inline double top() {
    auto window = ui::Application::sharedApplication().keyWindow();
    return window && window->safeAreaInsets().bottom > 0 ? 88 : 64;
}

// Appends a model per dictionary of the rows; nothing when the rows are no array.
template <class Model>
void appendModels(std::vector<ns::Value>& list, const ns::Value& rows) {
    auto models = NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<Model>(rows);
    for (auto& model : models.value_or(std::vector<Model>{}))
        list.push_back(
            ns::Value(std::static_pointer_cast<ns::Object>(std::make_shared<Model>(std::move(model)))));
}

}  // namespace QVSuListSupport
