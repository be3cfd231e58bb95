// RazUzoRFileOp: the security SDK's file-system primitives on the app's Documents and Library folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class RazUzoRFileOp {
public:
    static std::string getDocumentsPath();
    static std::optional<std::string> getLibraryPath();
    // folder + sub-path + name as path components, missing parts as "".
    static std::string getFullPathWithFolderPath(const std::optional<std::string>& folder,
                                                 const std::optional<std::string>& subPath,
                                                 const std::optional<std::string>& name);

    static bool isFileExist(const std::string& name);  // in Documents
    static bool isFileExistAtPath(const std::string& path);
    // An empty file Documents/name, replacing an existing one.
    static bool createFile(const std::string& name);
    // The folder with intermediates, then an empty file in it; false when the folder cannot be made.
    static bool createFileAtPath(const std::string& path, const std::string& name,
                                 ns::Error* error = nullptr);
    static std::optional<ns::Data> readFileAtPath(const std::string& path);
    static bool writeToFileAtPath(const std::string& path, const ns::Data& content);  // atomic
    static std::optional<std::vector<std::string>> getDocumentsFileListAtPath(const std::string& path,
                                                                              ns::Error* error = nullptr);
    // 0 when an error was reported.
    static std::uint64_t getFileSize(const std::string& name, ns::Error* error = nullptr);
    static std::uint64_t getFileSizeAtPath(const std::string& path, ns::Error* error = nullptr);
    // Removes the file when present; false only when an error was reported into `error`.
    static bool removeFile(const std::string& name, ns::Error* error = nullptr);
    static bool removeFileAtPath(const std::string& path, ns::Error* error = nullptr);

    RazUzoRFileOp() = delete;
};
