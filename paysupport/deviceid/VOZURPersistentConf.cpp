/*
 * Keeps one named dictionary in memory, backed by a property list in a keychain item and by a file
 * under the documents folder. Opening reads the keychain copy first and, when it parses, brings
 * the file in line with it; otherwise the file's dictionary is copied back into the keychain.
 * Reads and edits take a single process-wide named lock and change only the memory copy, setting a
 * modified flag. commit then writes both copies, keychain before file, and clears the flag.
 */
#include "paysupport/deviceid/VOZURPersistentConf.h"

#include "platform/foundation/PropertyList.h"
#include "platform/runloop/Lock.h"
#include "platform/security/SecItem.h"

namespace {

// Folder under the documents that holds the file of every configuration, one file per
// configuration name.
constexpr const char* kDirectory = ".UTSystemConfig";
// One process-wide, re-entrant lock for every configuration.
constexpr const char* kConfLockName = "S_READ_WRITE_LOCK";

// The keychain copy: property-list bytes, a dictionary when they parse.
std::optional<ns::Dictionary> parse(const ns::Value& stored) {
    // The item is accepted as raw bytes or as text, and text is turned into bytes before parsing;
    // any other kind of value counts as no copy.
    if (!stored.isData() && !stored.isString()) return std::nullopt;
    const ns::Data bytes = stored.isData() ? stored.data() : ns::dataFromString(stored.string());
    ns::Value plist = ns::PropertyListSerialization::propertyListWithData(bytes);
    // Only a top-level dictionary is used; an array or a scalar property list is treated like a
    // missing copy.
    if (!plist.isDictionary()) return std::nullopt;
    return plist.dictionary();
}

}  // namespace

std::shared_ptr<VOZURPersistentConf> VOZURPersistentConf::initWithIdentifier(const std::string& name) {
    // An empty name would give neither a keychain item nor a file name, so no configuration is
    // made.
    if (name.empty()) return nullptr;
    auto conf = std::make_shared<VOZURPersistentConf>();
    conf->create(name);
    return conf;
}

void VOZURPersistentConf::create(const std::string& name) {
    mIsModified = false;
    mIdentifier = name;
    mKeyChainWrapper = std::make_unique<VOZURKeychainItemWrapper>(name, std::nullopt);
    // This is null when no documents folder is found; syncToPF and initData check for that before
    // using the file.
    mPersistentFile = VOZURPersistentFile::createWithFile(kDirectory, name);
    initData();
}

void VOZURPersistentConf::initData() {
    const ns::Value stored = mKeyChainWrapper->objectForKey(sec::kSecAttrService);
    // A keychain copy that does not parse counts as missing, so the file's copy restores it rather
    // than the configuration starting empty.
    if (auto fromKeychain = parse(stored)) {
        mDict = *fromKeychain;
        // The keychain copy wins when it parses, and the file is rewritten from it if it differs.
        syncToPF(mDict);
        return;
    }
    const ns::Value fromFile = mPersistentFile ? mPersistentFile->dataDict() : ns::Value();
    if (fromFile.isDictionary()) {
        // The file's copy is pushed to the keychain before it is taken into memory, so both stores
        // agree after opening.
        syncToKC(fromFile.dictionary());
        mDict = fromFile.dictionary();
    } else {
        // Neither copy is usable, so the configuration starts empty and nothing is written until a
        // change is committed.
        mDict = ns::Dictionary();
    }
}

ns::Value VOZURPersistentConf::objectForKey(std::string_view key) {
    ns::SynchronizedSection section(kConfLockName);
    return mDict[key];
}

void VOZURPersistentConf::setObject(const ns::Value& object, std::string_view key) {
    if (object.isNil() || key.empty()) return;
    ns::SynchronizedSection section(kConfLockName);
    mDict.set(std::string(key), object);
    mIsModified = true;
}

void VOZURPersistentConf::removeObjectForKey(std::string_view key) {
    if (key.empty()) return;
    ns::SynchronizedSection section(kConfLockName);
    mDict.remove(key);
    mIsModified = true;
}

void VOZURPersistentConf::clear() {
    ns::SynchronizedSection section(kConfLockName);
    mDict.clear();
    mIsModified = true;
}

void VOZURPersistentConf::commit() {
    ns::SynchronizedSection section(kConfLockName);
    // Nothing is written when no change was made since the last commit, unless always-sync asks
    // for a write on each commit.
    if (!mIsModified && !mAlwaysSyncWhenCommit) return;
    syncData();
    mIsModified = false;
}

void VOZURPersistentConf::reset() {
    clear();
    mKeyChainWrapper->resetKeychainItem();
}

void VOZURPersistentConf::syncToKC(const ns::Dictionary& dictionary) {
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(ns::Value(dictionary),
                                                                     ns::PropertyListXMLFormat_v1_0);
    // When the dictionary cannot be serialised, the keychain copy is left as it was.
    if (bytes) mKeyChainWrapper->setObject(ns::Value(std::move(*bytes)), sec::kSecAttrService);
}

void VOZURPersistentConf::syncToPF(const ns::Dictionary& dictionary) {
    if (!mPersistentFile) return;
    ns::SynchronizedSection section(kConfLockName);
    const ns::Value current = mPersistentFile->dataDict();
    // Skips the disk write when the file already holds an equal dictionary, which is the usual
    // case when initData calls this after opening.
    if (current.isDictionary() && current.dictionary() == dictionary) return;
    mPersistentFile->setDataDict(ns::Value(mDict));
    mPersistentFile->commit();
}

void VOZURPersistentConf::syncData() {
    // The keychain is written before the file.
    syncToKC(mDict);
    syncToPF(mDict);
}
