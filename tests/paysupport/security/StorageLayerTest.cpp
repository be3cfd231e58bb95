// The keychain and file layer: items replaced on save, status codes as errors, empty values refused,
// and files addressed by folder selector, sub-path and name.
#include <gtest/gtest.h>

#include <functional>

#include "paysupport/security/RazUzoRFileOp.h"
#include "paysupport/security/RazUzoRKeychain.h"
#include "paysupport/security/RazUzoRKeychainQuery.h"
#include "paysupport/security/RazUzoRLocalStorage.h"
#include "platform/security/SecItem.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

namespace {

// Asks the platform for the directory in the user domain with the tilde expanded and takes the
// first path. The folder-selector tests compare against it.
std::string folderPath(ns::SearchPathDirectory directory) {
    return ns::SearchPathForDirectoriesInDomains(directory, ns::UserDomainMask, true).front();
}

// A second save to the same service and account replaces the item, so the read gives "second". A
// missing account returns nullopt and fills the error with the keychain domain, the status -25300
// and that status's name as the description.
TEST(RazUzoRKeychain, SavingReplacesTheItemAndAMissingItemIsNotFound) {
    EXPECT_TRUE(RazUzoRKeychain::setPassword("first", "svc", "acct"));
    EXPECT_TRUE(RazUzoRKeychain::setPassword("second", "svc", "acct"));
    EXPECT_EQ(RazUzoRKeychain::passwordForService("svc", "acct"), "second");

    ns::Error error;
    EXPECT_EQ(RazUzoRKeychain::passwordForService("svc", "other", &error), std::nullopt);
    EXPECT_EQ(error.domain, RazUzoRKeychainErrorDomain);
    EXPECT_EQ(error.code, -25300);
    EXPECT_EQ(error.localizedDescription(), "errSecItemNotFound");

    EXPECT_TRUE(RazUzoRKeychain::deletePasswordForService("svc", "acct"));
    EXPECT_EQ(RazUzoRKeychain::passwordForService("svc", "acct"), std::nullopt);
}

// With every keychain call forced to fail, a call missing its service or account still reports
// BadArguments, so those checks run before the keychain is reached. A complete call does reach it
// and reports the forced status.
TEST(RazUzoRKeychain, MissingServiceOrAccountIsBadArgumentsBeforeTheKeychain) {
    sec::Keychain::setForcedStatus(sec::errSecNotAvailable);
    ns::Error error;
    EXPECT_FALSE(RazUzoRKeychain::setPassword("v", std::nullopt, "acct", &error));
    EXPECT_EQ(error.code, RazUzoRKeychainErrorBadArguments);
    EXPECT_EQ(error.localizedDescription(), "RazUzoRKeychainErrorBadArguments");
    EXPECT_FALSE(RazUzoRKeychain::deletePasswordForService("svc", std::nullopt, &error));
    EXPECT_EQ(error.code, RazUzoRKeychainErrorBadArguments);
    EXPECT_FALSE(RazUzoRKeychain::setPassword("v", "svc", "acct", &error));
    EXPECT_EQ(error.code, sec::errSecNotAvailable);
    sec::Keychain::setForcedStatus(std::nullopt);
}

TEST(RazUzoRKeychain, EachCallNeedsItsPartsBeforeTheKeychain) {
    // The keychain would fail every call: only a call that reaches it reports the keychain's status.
    sec::Keychain::setForcedStatus(sec::errSecNotAvailable);
    using Call = std::function<bool(ns::Error*)>;
    // The fetches return an optional; has_value turns each into a bool, so all five fit the Call
    // signature.
    const std::pair<const char*, Call> calls[] = {
        {"save without value",
         [](ns::Error* e) { return RazUzoRKeychain::setPassword(std::nullopt, "svc", "acct", e); }},
        {"save without account",
         [](ns::Error* e) { return RazUzoRKeychain::setPassword("v", "svc", std::nullopt, e); }},
        {"fetch without service",
         [](ns::Error* e) {
             return RazUzoRKeychain::passwordForService(std::nullopt, "acct", e).has_value();
         }},
        {"fetch without account",
         [](ns::Error* e) {
             return RazUzoRKeychain::passwordForService("svc", std::nullopt, e).has_value();
         }},
        {"delete without service",
         [](ns::Error* e) { return RazUzoRKeychain::deletePasswordForService(std::nullopt, "acct", e); }},
    };
    for (const auto& [name, call] : calls) {
        ns::Error error;
        // Each call must fail with BadArguments rather than the forced errSecNotAvailable, which
        // would mean it got as far as the keychain.
        EXPECT_FALSE(call(&error)) << name;
        EXPECT_EQ(error.code, RazUzoRKeychainErrorBadArguments) << name;
    }
    sec::Keychain::setForcedStatus(std::nullopt);
}

TEST(RazUzoRKeychain, AnEmptyStoredValueIsNoPassword) {
    // Saving an empty value succeeds, but reading it back gives nullopt, the same as no item at
    // all.
    ASSERT_TRUE(RazUzoRKeychain::setPassword("", "svc-empty", "acct"));
    EXPECT_EQ(RazUzoRKeychain::passwordForService("svc-empty", "acct"), std::nullopt);
    EXPECT_TRUE(RazUzoRKeychain::deletePasswordForService("svc-empty", "acct"));
}

// Worked cases: extra and trailing slashes collapse ("/f/" + "a/" gives "/f/a/n"). A sub-path's
// leading slash does not reset the folder ("/f" + "/a/b" gives "/f/a/b/n"). With an empty folder,
// "/a" stays absolute and "a" stays relative. Empty sub-path and name leave the folder alone, and
// absent parts are skipped.
TEST(RazUzoRFileOp, FullPathsJoinTheirPartsAsPathComponents) {
    const struct {
        std::optional<std::string> folder, subPath, name;
        std::string path;
    } cases[] = {
        {"/f", "/a/b", "n", "/f/a/b/n"},
        {"/f/", "a/", "n", "/f/a/n"},
        {"", "/a", "n", "/a/n"},
        {"", "a", "n", "a/n"},
        {"/f", "", "", "/f"},
        {"/f", "/", "n", "/f/n"},
        {"", "/", "n", "/n"},
        {std::nullopt, std::nullopt, "n", "n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RazUzoRFileOp::getFullPathWithFolderPath(c.folder, c.subPath, c.name), c.path) << c.path;
}

TEST(RazUzoRKeychainQuery, ErrorsCarryTheStatusAndItsKey) {
    // Status 0 is no error. Every other listed code is kept as the error code, with its status
    // name as the description; -1001 maps to the layer's bad-arguments name and -1 to
    // errSecDefault.
    EXPECT_EQ(RazUzoRKeychainQuery::errorWithCode(0), std::nullopt);
    const std::pair<int, std::string> cases[] = {
        {-4, "errSecUnimplemented"},
        {-50, "errSecParam"},
        {-108, "errSecAllocate"},
        {-1001, "RazUzoRKeychainErrorBadArguments"},
        {-25291, "errSecNotAvailable"},
        {-25293, "errSecAuthFailed"},
        {-25299, "errSecDuplicateItem"},
        {-25300, "errSecItemNotFound"},
        {-25308, "errSecInteractionNotAllowed"},
        {-26275, "errSecDecode"},
        {-1, "errSecDefault"},
    };
    for (const auto& [code, key] : cases) {
        auto error = RazUzoRKeychainQuery::errorWithCode(code);
        ASSERT_TRUE(error) << code;
        EXPECT_EQ(error->code, code);
        EXPECT_EQ(error->localizedDescription(), key) << code;
    }
}

// query() gives the search dictionary for service and account. Asking it to return attributes
// shows the saved item is accessible after first unlock on this device only and has no label.
TEST(RazUzoRKeychainQuery, SavesTheValueAccessibleAfterFirstUnlockOnThisDevice) {
    RazUzoRKeychainQuery query;
    query.service = "svc";
    query.account = "acct";
    query.setPassword("value");
    ASSERT_TRUE(query.save());
    ns::Dictionary search = query.query();
    search.set(sec::kSecReturnAttributes, true);
    ns::Value item;
    ASSERT_EQ(sec::SecItemCopyMatching(search, &item), sec::errSecSuccess);
    EXPECT_EQ(item[sec::kSecAttrAccessible],
              ns::Value(sec::kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly));
    EXPECT_FALSE(item.dictionary().contains(sec::kSecAttrLabel));
}

// A fetch that finds nothing says so and leaves the password the query held.
TEST(RazUzoRKeychainQuery, AFailedFetchKeepsThePassword) {
    RazUzoRKeychainQuery query;
    query.service = "svc";
    query.account = "never-saved";
    query.setPassword("kept");
    ns::Error error;
    // The failed fetch returns false with errSecItemNotFound and does not overwrite the password
    // already set on the query.
    EXPECT_FALSE(query.fetch(&error));
    EXPECT_EQ(error.code, sec::errSecItemNotFound);
    EXPECT_EQ(query.password(), "kept");
}

// A listing matches on what the query names: without a service or an account, any of them. Nothing
// matching answers no list and the reason, not an empty list.
TEST(RazUzoRKeychainQuery, ListingMatchesOnlyWhatTheQueryNames) {
    ns::Error error;
    // Before anything is saved, a listing with no service or account returns no list and sets the
    // error to errSecItemNotFound.
    EXPECT_EQ(RazUzoRKeychainQuery().fetchAll(&error), std::nullopt);
    EXPECT_EQ(error.code, sec::errSecItemNotFound);

    for (const auto& [service, account] : {std::pair{"svc-a", "one"}, {"svc-a", "two"}, {"svc-b", "one"}}) {
        RazUzoRKeychainQuery item;
        item.service = service;
        item.account = account;
        item.setPassword("p");
        ASSERT_TRUE(item.save());
    }
    const struct {
        std::optional<std::string> service, account;
        std::size_t found;
    } cases[] = {
        {std::nullopt, std::nullopt, 3},
        {"svc-a", std::nullopt, 2},
        {std::nullopt, "one", 2},
        {"svc-b", "one", 1},
        {"svc-b", "two", 0},
    };
    // Three items are saved: svc-a/one, svc-a/two and svc-b/one. An unset field matches any value,
    // so no filter finds 3, svc-a finds 2 and account one finds 2. svc-b/two finds nothing, and
    // that must come back as no list, not an empty one.
    for (const auto& c : cases) {
        RazUzoRKeychainQuery query;
        query.service = c.service;
        query.account = c.account;
        const auto items = query.fetchAll();
        EXPECT_EQ(items ? items->size() : 0u, c.found) << c.service.value_or("-") << c.account.value_or("-");
        EXPECT_EQ(items.has_value(), c.found > 0);
    }
}

TEST(RazUzoRLocalStorage, StringRecordsInTheFixedService) {
    // The save returns the number of characters written: 5 for "12345". The empty string returns 0
    // and leaves the earlier value in place.
    EXPECT_EQ(RazUzoRLocalStorage::saveStringToKeychain("acct", std::string("12345")), 5);
    EXPECT_EQ(RazUzoRLocalStorage::saveStringToKeychain("acct", std::string("")), 0);
    EXPECT_EQ(RazUzoRLocalStorage::loadStringFromKeychain("acct"), "12345");  // the empty value wrote nothing
    // Naming the fixed service explicitly reads the same item the default does.
    EXPECT_EQ(RazUzoRLocalStorage::loadStringFromKeychain("acct", std::string(RazUzoRLocalStorageService)),
              "12345");
    // An absent value fails even with no error pointer to fill.
    EXPECT_FALSE(RazUzoRLocalStorage::saveStringToKeychain("acct", std::nullopt, nullptr));
    EXPECT_TRUE(RazUzoRLocalStorage::deleteItemFromKeychain("acct"));
    EXPECT_EQ(RazUzoRLocalStorage::loadStringFromKeychain("acct"), std::nullopt);
}

TEST(RazUzoRLocalStorage, FolderSelectorOneIsLibraryAndAnyOtherDocuments) {
    // Selector 1 is the Library folder; 0 and 2 both give Documents.
    EXPECT_EQ(RazUzoRLocalStorage::getFirstLevelFolderPath(1), folderPath(ns::LibraryDirectory));
    EXPECT_EQ(RazUzoRLocalStorage::getFirstLevelFolderPath(0), folderPath(ns::DocumentDirectory));
    EXPECT_EQ(RazUzoRLocalStorage::getFirstLevelFolderPath(2), folderPath(ns::DocumentDirectory));
}

TEST(RazUzoRLocalStorage, SavingAFileMakesItsFoldersAndReplacesItsContent) {
    const ns::Data first = ns::dataFromString("first");
    // The save returns 1 and creates /a/b under Library. The same name under selector 0 is looked
    // for in Documents, so it is not found.
    EXPECT_EQ(RazUzoRLocalStorage::saveDataToFile("f.log", first, 1, "/a/b"), 1);
    EXPECT_TRUE(RazUzoRLocalStorage::isFileExist("f.log", 1, "/a/b"));
    EXPECT_FALSE(RazUzoRLocalStorage::isFileExist("f.log", 0, "/a/b"));
    EXPECT_EQ(RazUzoRLocalStorage::loadDataFromFile("f.log", 1, "/a/b"), first);
    // A second save replaces the content: the file now holds the one byte of "2". Empty data and
    // absent data each return 0.
    EXPECT_EQ(RazUzoRLocalStorage::saveDataToFile("f.log", ns::dataFromString("2"), 1, "/a/b"), 1);
    EXPECT_EQ(RazUzoRLocalStorage::getFileSize("f.log", 1, "/a/b", nullptr), 1u);
    EXPECT_EQ(RazUzoRLocalStorage::saveDataToFile("f.log", ns::Data{}, 1, "/a/b"), 0);
    EXPECT_EQ(RazUzoRLocalStorage::saveDataToFile("f.log", std::nullopt, 1, "/a/b"), 0);

    ns::Error error;
    auto names = RazUzoRLocalStorage::getDocumentsFolderFileListFromFolder(1, "/a/b", &error);
    ASSERT_TRUE(names);
    // The listing holds only f.log, so the failed empty saves created no extra file.
    EXPECT_EQ(*names, std::vector<std::string>{"f.log"});
    EXPECT_TRUE(RazUzoRLocalStorage::removeFile("f.log", 1, "/a/b", &error));
    EXPECT_EQ(RazUzoRLocalStorage::loadDataFromFile("f.log", 1, "/a/b"), std::nullopt);
    // Removing a file that is already gone still reports success.
    EXPECT_TRUE(RazUzoRLocalStorage::removeFile("f.log", 1, "/a/b", &error));  // absent: nothing to do
}

// A file named by nothing is no file: nothing is made, and the documents folder is never removed.
TEST(RazUzoRLocalStorage, AnEmptyNameIsNoFile) {
    // Created in the documents folder, which the listing below reads directly.
    ASSERT_TRUE(RazUzoRLocalStorage::createFile(std::string("kept.txt")));
    const std::string documents = folderPath(ns::DocumentDirectory);
    // An empty name is refused by both create and remove. The listing then shows the documents
    // folder still in place, holding only kept.txt.
    EXPECT_FALSE(RazUzoRLocalStorage::createFile(std::string("")));
    ns::Error error;
    EXPECT_FALSE(RazUzoRLocalStorage::removeFile(std::string(""), &error));
    EXPECT_TRUE(RazUzoRLocalStorage::isFileExist(std::string("kept.txt")));
    EXPECT_EQ(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(documents),
              std::vector<std::string>{"kept.txt"});
    EXPECT_TRUE(RazUzoRLocalStorage::removeFile(std::string("kept.txt"), &error));
}

TEST(RazUzoRLocalStorage, ErrorsOfFileCallsAreReportedOnlyWhenAsked) {
    ns::Error error;
    // A missing file has size 0, and the error is filled: its domain is no longer empty.
    EXPECT_EQ(RazUzoRLocalStorage::getFileSize("none", 1, "/x", &error), 0u);
    EXPECT_FALSE(error.domain.empty());
    // Listing a folder that was never made gives no list; an absent name is never a file and can't
    // be created.
    EXPECT_EQ(RazUzoRLocalStorage::getDocumentsFolderFileListFromFolder(1, "/x", &error), std::nullopt);
    EXPECT_FALSE(RazUzoRLocalStorage::isFileExist(std::nullopt, 1, "/x"));
    EXPECT_FALSE(RazUzoRLocalStorage::createFile(std::nullopt, 1, "/x", &error));
}

}  // namespace
