/*
 * Exposes static helpers that keep text in the keychain through RazUzoRKeychain, under the fixed
 * RazUzoRLocalStorageService service or a caller-chosen one. Other helpers read, write, create,
 * list, size and remove files through RazUzoRFileOp. File paths are built by fullPath from a
 * folder root chosen by getFirstLevelFolderPath, an optional sub-path and an optional name. Data
 * kept in the keychain is stored as its string form, so the data helpers round-trip through a text
 * conversion.
 */
#include "paysupport/security/RazUzoRLocalStorage.h"

#include "paysupport/security/RazUzoRFileOp.h"
#include "paysupport/security/RazUzoRKeychain.h"

namespace {

// Joins root, sub-path and name. Callers pass nullopt as the name to get the folder itself, as
// createFile and the listing do.
std::string fullPath(const std::optional<std::string>& name, long folder,
                     const std::optional<std::string>& subPath) {
    return RazUzoRFileOp::getFullPathWithFolderPath(RazUzoRLocalStorage::getFirstLevelFolderPath(folder),
                                                    subPath, name);
}

}  // namespace

RazUzoRLocalStorage::OptString RazUzoRLocalStorage::loadStringFromKeychain(const OptString& account,
                                                                           ns::Error* error) {
    return RazUzoRKeychain::passwordForService(RazUzoRLocalStorageService, account, error);
}

// This overload takes the service from the caller and reports no error.
RazUzoRLocalStorage::OptString RazUzoRLocalStorage::loadStringFromKeychain(const OptString& account,
                                                                           const OptString& service) {
    return RazUzoRKeychain::passwordForService(service, account);
}

bool RazUzoRLocalStorage::saveStringToKeychain(const OptString& account, const OptString& value,
                                               ns::Error* error) {
    // The check runs before the keychain is touched, so an empty value never overwrites or clears
    // an existing item.
    if (!value || value->empty()) return false;
    return RazUzoRKeychain::setPassword(*value, RazUzoRLocalStorageService, account, error);
}

long RazUzoRLocalStorage::saveStringToKeychain(const OptString& account, const OptString& value) {
    if (!saveStringToKeychain(account, value, nullptr)) return 0;
    // Reaching here means value held text, and the answer is its byte length; for example, "abc"
    // gives 3.
    return static_cast<long>(value->size());
}

bool RazUzoRLocalStorage::deleteItemFromKeychain(const OptString& account, ns::Error* error) {
    return RazUzoRKeychain::deletePasswordForService(RazUzoRLocalStorageService, account, error);
}

bool RazUzoRLocalStorage::deleteItemFromKeychain(const OptString& account, const OptString& service) {
    return RazUzoRKeychain::deletePasswordForService(service, account);
}

std::optional<ns::Data> RazUzoRLocalStorage::loadDataFromKeychain(const OptString& account) {
    // Missing text gives nullopt; otherwise the bytes are the stored text encoded back to data.
    auto text = loadStringFromKeychain(account);
    if (!text) return std::nullopt;
    return ns::dataFromString(*text);
}

long RazUzoRLocalStorage::saveDataToKeychain(const OptString& account, const std::optional<ns::Data>& value) {
    if (!value) return 0;
    // Data becomes text first. Empty data gives empty text, which the save rejects, answering 0.
    return saveStringToKeychain(account, ns::stringFromData(*value));
}

std::optional<ns::Data> RazUzoRLocalStorage::loadDataFromFile(const OptString& name, long folder,
                                                              const OptString& subPath) {
    return RazUzoRFileOp::readFileAtPath(fullPath(name, folder, subPath));
}

long RazUzoRLocalStorage::saveDataToFile(const OptString& name, const std::optional<ns::Data>& value,
                                         long folder, const OptString& subPath) {
    if (!value || value->empty()) return 0;
    // A missing file is created first; if creation fails, nothing is written.
    if (!isFileExist(name, folder, subPath) && !createFile(name, folder, subPath, nullptr)) return 0;
    // Collapses the write's boolean to 1 or 0, not a byte count.
    return RazUzoRFileOp::writeToFileAtPath(fullPath(name, folder, subPath), *value) ? 1 : 0;
}

bool RazUzoRLocalStorage::isFileExist(const OptString& name, long folder, const OptString& subPath) {
    // A missing name answers false without building a path.
    if (!name) return false;
    return RazUzoRFileOp::isFileExistAtPath(fullPath(name, folder, subPath));
}

bool RazUzoRLocalStorage::createFile(const OptString& name, long folder, const OptString& subPath,
                                     ns::Error* error) {
    if (!name) return false;
    // The file is created by name inside the folder path, so the path is built without the name.
    return RazUzoRFileOp::createFileAtPath(fullPath(std::nullopt, folder, subPath), *name, error);
}

std::optional<std::vector<std::string>> RazUzoRLocalStorage::getDocumentsFolderFileListFromFolder(
    long folder, const OptString& subPath, ns::Error* error) {
    return RazUzoRFileOp::getDocumentsFileListAtPath(fullPath(std::nullopt, folder, subPath), error);
}

std::uint64_t RazUzoRLocalStorage::getFileSize(const OptString& name, long folder, const OptString& subPath,
                                               ns::Error* error) {
    return RazUzoRFileOp::getFileSizeAtPath(fullPath(name, folder, subPath), error);
}

bool RazUzoRLocalStorage::removeFile(const OptString& name, long folder, const OptString& subPath,
                                     ns::Error* error) {
    return RazUzoRFileOp::removeFileAtPath(fullPath(name, folder, subPath), error);
}

std::string RazUzoRLocalStorage::getFirstLevelFolderPath(long folder) {
    // Selector 1 picks Library, giving an empty root when that path is unavailable. Every other
    // value, 0 included, picks Documents.
    if (folder == 1) return RazUzoRFileOp::getLibraryPath().value_or("");
    return RazUzoRFileOp::getDocumentsPath();
}

bool RazUzoRLocalStorage::isFileExist(const std::string& name) {
    return RazUzoRFileOp::isFileExist(name);
}

bool RazUzoRLocalStorage::createFile(const std::string& name) {
    // An empty name is refused without calling the file layer.
    return !name.empty() && RazUzoRFileOp::createFile(name);
}

std::uint64_t RazUzoRLocalStorage::getFileSize(const std::string& name, ns::Error* error) {
    return RazUzoRFileOp::getFileSize(name, error);
}

bool RazUzoRLocalStorage::removeFile(const std::string& name, ns::Error* error) {
    // As with createFile, an empty name answers false before the file layer is reached.
    return !name.empty() && RazUzoRFileOp::removeFile(name, error);
}
