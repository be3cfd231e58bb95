/*
 * Builds, once, the list of platform base classes looked up by name. It then answers whether a
 * class is the runtime root or descends from one of them.
 */
#include "modelmap/QVFoundation.h"

const std::vector<const rt::Class*>& QVFoundation::foundationClasses() {
    // The lambda runs on the first call only, and later calls return the same vector.
    static const std::vector<const rt::Class*> classes = [] {
        std::vector<const rt::Class*> set;
        for (const char* name : {"NSURL", "NSDate", "NSValue", "NSData", "NSError", "NSArray", "NSDictionary",
                                 "NSString", "NSAttributedString"})
            set.push_back(rt::Class::named(name));
        return set;
    }();
    return classes;
}

bool QVFoundation::isClassFromFoundation(const rt::Class* cls) {
    if (!cls) return false;
    // The root class counts as a platform class even though it is not in the list.
    if (cls == &rt::Class::root()) return true;
    for (const rt::Class* base : foundationClasses())
        if (cls->isSubclassOf(*base)) return true;
    return false;
}
