/*
 * Wraps the platform file manager for the Documents and Library folders. getFullPathWithFolderPath
 * builds every path, joining folder, sub-path and name through appendComponent. The name-only
 * methods resolve against Documents, while the AtPath methods take full paths. No state is kept
 * between calls.
 */
#include "paysupport/security/RazUzoRFileOp.h"

#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

namespace {

// Only the first user-domain match is used; no match gives nullopt.
std::optional<std::string> firstDirectory(ns::SearchPathDirectory directory) {
    auto paths = ns::SearchPathForDirectoriesInDomains(directory, ns::UserDomainMask, true);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

// Joins as path components: one "/" between parts, empty parts skipped, no trailing "/".
std::string appendComponent(std::string path, const std::string& component) {
    // Leading slashes are stripped only when there is a path to join to, so an absolute first
    // component stays absolute.
    std::string part = component;
    while (!part.empty() && part.front() == '/' && !path.empty()) part.erase(0, 1);
    while (part.size() > 1 && part.back() == '/') part.pop_back();
    // Example: path "/docs/" and component "/a/" give "a", then "/docs/a". An empty sub-path
    // leaves "/docs" unchanged before the name is added.
    if (part.empty()) return path;
    if (path.empty()) return part;
    if (path.back() != '/') path += '/';
    return path + part;
}

}  // namespace

std::string RazUzoRFileOp::getDocumentsPath() {
    // A missing Documents folder gives "", and the name-only methods then use just the name as the
    // path.
    return firstDirectory(ns::DocumentDirectory).value_or("");
}

std::optional<std::string> RazUzoRFileOp::getLibraryPath() {
    return firstDirectory(ns::LibraryDirectory);
}

std::string RazUzoRFileOp::getFullPathWithFolderPath(const std::optional<std::string>& folder,
                                                     const std::optional<std::string>& subPath,
                                                     const std::optional<std::string>& name) {
    return appendComponent(appendComponent(folder.value_or(""), subPath.value_or("")), name.value_or(""));
}

bool RazUzoRFileOp::isFileExist(const std::string& name) {
    return isFileExistAtPath(getFullPathWithFolderPath(getDocumentsPath(), "", name));
}

bool RazUzoRFileOp::isFileExistAtPath(const std::string& path) {
    return ns::FileManager::defaultManager().fileExistsAtPath(path);
}

bool RazUzoRFileOp::createFile(const std::string& name) {
    return ns::FileManager::defaultManager().createFileAtPath(
        getFullPathWithFolderPath(getDocumentsPath(), "", name), {});
}

bool RazUzoRFileOp::createFileAtPath(const std::string& path, const std::string& name, ns::Error* error) {
    auto& files = ns::FileManager::defaultManager();
    // Intermediate folders are created too, and no attributes are set.
    if (!files.createDirectoryAtPath(path, true, {}, error)) return false;
    return files.createFileAtPath(getFullPathWithFolderPath(path, "", name), {});
}

std::optional<ns::Data> RazUzoRFileOp::readFileAtPath(const std::string& path) {
    return ns::FileManager::defaultManager().contentsAtPath(path);
}

bool RazUzoRFileOp::writeToFileAtPath(const std::string& path, const ns::Data& content) {
    return ns::writeToFile(content, path, true);
}

std::optional<std::vector<std::string>> RazUzoRFileOp::getDocumentsFileListAtPath(const std::string& path,
                                                                                  ns::Error* error) {
    return ns::FileManager::defaultManager().contentsOfDirectoryAtPath(path, error);
}

std::uint64_t RazUzoRFileOp::getFileSize(const std::string& name, ns::Error* error) {
    return getFileSizeAtPath(getFullPathWithFolderPath(getDocumentsPath(), "", name), error);
}

std::uint64_t RazUzoRFileOp::getFileSizeAtPath(const std::string& path, ns::Error* error) {
    auto attributes = ns::FileManager::defaultManager().attributesOfItemAtPath(path, error);
    if (!attributes) return 0;
    const ns::Value& size = (*attributes)[ns::FileSize];
    // A size attribute that is not a number gives 0, the same as a failed read.
    return size.isNumber() ? static_cast<std::uint64_t>(size.integerValue()) : 0;
}

bool RazUzoRFileOp::removeFile(const std::string& name, ns::Error* error) {
    return removeFileAtPath(getFullPathWithFolderPath(getDocumentsPath(), "", name), error);
}

bool RazUzoRFileOp::removeFileAtPath(const std::string& path, ns::Error* error) {
    auto& files = ns::FileManager::defaultManager();
    // A file that is already missing counts as removed.
    if (!files.fileExistsAtPath(path)) return true;
    ns::Error failure;
    if (files.removeItemAtPath(path, &failure)) return true;
    // With no error pointer, a failed removal still returns true.
    if (!error) return true;
    *error = failure;
    return false;
}
