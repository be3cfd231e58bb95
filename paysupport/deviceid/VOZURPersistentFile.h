// VOZURPersistentFile: a dictionary kept as a property-list file in a folder of the app's documents.
// Changes stay in memory until save or commit; each operation holds the object's own lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"

class VOZURPersistentFile {
public:
    // The file `name` in the documents folder `directory` (made when missing); nullptr when either
    // is empty.
    static std::shared_ptr<VOZURPersistentFile> createWithFile(const std::string& directory,
                                                               const std::string& name);

    // The contents in memory: a dictionary, or nil when the file exists but cannot be read.
    ns::Value dataDict() const;
    // Nil is ignored.
    void setDataDict(const ns::Value& dictionary);

    // In memory only; nil objects and empty keys are ignored.
    void setObject(const ns::Value& object, std::string_view key);
    void removeObjectForKey(std::string_view key);
    ns::Value objectForKey(std::string_view key) const;
    std::vector<std::string> allKeys() const;

    // Writes the contents atomically; false when that fails.
    bool save();
    bool commit() { return save(); }
    // Reads the file again.
    void reload();
    // Removes every entry and saves.
    void clear();

    const std::string& filePath() const { return mFilePath; }

    VOZURPersistentFile(std::string documentPath, std::string filePath);  // use createWithFile

private:
    void checkPath();
    void initData();

    mutable ns::RecursiveLock mutex_;
    std::string mOurDocumentPath;
    std::string mFilePath;
    ns::Value mData KX_GUARDED_BY(mutex_);
};
