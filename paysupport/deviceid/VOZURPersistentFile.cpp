/*
 * Holds one dictionary for a property-list file at documents/directory/name. Creation makes the
 * folder and loads the file once. After that, every read and edit works on the in-memory value
 * under the object's recursive lock, and only save, commit and clear write the file back. The lock
 * must be recursive because clear calls save, and initData calls reload, while each already holds
 * it.
 */
#include "paysupport/deviceid/VOZURPersistentFile.h"

#include <filesystem>

#include "platform/foundation/PropertyList.h"
#include "platform/storage/Sandbox.h"

std::shared_ptr<VOZURPersistentFile> VOZURPersistentFile::createWithFile(const std::string& directory,
                                                                         const std::string& name) {
    if (directory.empty() || name.empty()) return nullptr;
    // The first entry of the user's documents search path is used; with none there is no place for
    // the file, so the result is nullptr.
    auto documents = ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true);
    if (documents.empty()) return nullptr;
    const std::string folder = documents.front() + "/" + directory;
    auto file = std::make_shared<VOZURPersistentFile>(folder, folder + "/" + name);
    file->checkPath();
    file->initData();
    return file;
}

VOZURPersistentFile::VOZURPersistentFile(std::string documentPath, std::string filePath)
    : mOurDocumentPath(std::move(documentPath)), mFilePath(std::move(filePath)) {}

void VOZURPersistentFile::checkPath() {
    ns::Locker lock(mutex_);
    std::error_code ignored;  // a folder that cannot be made shows later as a failing save
    std::filesystem::create_directories(mOurDocumentPath, ignored);
}

void VOZURPersistentFile::initData() {
    ns::Locker lock(mutex_);
    std::error_code ignored;
    // A missing file is a normal first run, so the contents start as an empty dictionary rather
    // than nil.
    if (!std::filesystem::exists(mFilePath, ignored)) {
        mData = ns::Dictionary();
        return;
    }
    reload();
}

ns::Value VOZURPersistentFile::dataDict() const {
    ns::Locker lock(mutex_);
    return mData;
}

void VOZURPersistentFile::setDataDict(const ns::Value& dictionary) {
    if (!dictionary.isDictionary()) return;
    ns::Locker lock(mutex_);
    mData = dictionary;
}

void VOZURPersistentFile::setObject(const ns::Value& object, std::string_view key) {
    ns::Locker lock(mutex_);
    // After a failed reload the contents are nil, and edits are dropped until setDataDict puts a
    // dictionary back.
    if (object.isNil() || key.empty() || !mData.isDictionary()) return;
    mData.mutableDictionary().set(std::string(key), object);
}

void VOZURPersistentFile::removeObjectForKey(std::string_view key) {
    ns::Locker lock(mutex_);
    if (mData.isDictionary()) mData.mutableDictionary().remove(key);
}

ns::Value VOZURPersistentFile::objectForKey(std::string_view key) const {
    ns::Locker lock(mutex_);
    return mData[key];
}

std::vector<std::string> VOZURPersistentFile::allKeys() const {
    ns::Locker lock(mutex_);
    // On nil contents this yields the keys of whatever dictionary() gives for a non-dictionary
    // value.
    return mData.dictionary().keys();
}

bool VOZURPersistentFile::save() {
    ns::Locker lock(mutex_);
    // Nil contents are never written, so a file that failed to parse is not overwritten by save.
    return mData.isDictionary() && ns::writePlistFile(mData, mFilePath, ns::PropertyListXMLFormat_v1_0);
}

void VOZURPersistentFile::reload() {
    ns::Locker lock(mutex_);
    ns::Value read = ns::readPlistFile(mFilePath);
    // A file that exists but does not hold a dictionary leaves nil, not an empty dictionary, so
    // callers can tell it apart from a missing file.
    mData = read.isDictionary() ? read : ns::Value();
}

void VOZURPersistentFile::clear() {
    ns::Locker lock(mutex_);
    mData = ns::Dictionary();
    save();
}
