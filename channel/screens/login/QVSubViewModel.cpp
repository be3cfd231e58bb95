/*
 * Registers the model's fields and its key renaming with the model mapping, which builds the
 * sub-account list from a reply's rows.
 */
#include "channel/screens/login/QVSubViewModel.h"

#include "modelmap/NSObject_QVKeyValue.h"

RT_PROPERTIES(QVSubViewModel, xiaohao_id, nickname, username, sign, login_time, lasttime)
RT_OPERATIONS(QVSubViewModel, mm_replacedKeyFromPropertyName)

std::vector<QVSubViewModel> QVSubViewModel::modelsWithArray(const ns::Value& rows) {
    // When the mapping yields no list, the caller gets an empty vector.
    return NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<QVSubViewModel>(rows).value_or(
        std::vector<QVSubViewModel>{});
}
