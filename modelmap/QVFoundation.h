// QVFoundation: the platform base classes whose properties the mapper never walks.
#pragma once

#include <vector>

#include "platform/runtime/Class.h"

class QVFoundation {
public:
    // NSURL, NSDate, NSValue, NSData, NSError, NSArray, NSDictionary, NSString, NSAttributedString.
    static const std::vector<const rt::Class*>& foundationClasses();
    // YES for the root class, and for one of the set above or a subclass of one; NO for none.
    static bool isClassFromFoundation(const rt::Class* cls);

    QVFoundation() = delete;
};
