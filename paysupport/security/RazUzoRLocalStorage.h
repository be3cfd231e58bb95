// RazUzoRLocalStorage: text records in the security SDK's fixed keychain service, and files addressed
// as folder selector (1: Library, else Documents) + sub-path + name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

inline constexpr const char* RazUzoRLocalStorageService = "rri.ohhjpi.jyptxwh.cgmbveevleqk.T5ydhz-vljfezzjv";

class RazUzoRLocalStorage {
public:
    using OptString = std::optional<std::string>;

    static OptString loadStringFromKeychain(const OptString& account, ns::Error* error = nullptr);
    static OptString loadStringFromKeychain(const OptString& account, const OptString& service);
    // An empty or missing value writes nothing and answers false.
    static bool saveStringToKeychain(const OptString& account, const OptString& value, ns::Error* error);
    // The value's length when saved; 0 when it is empty or the save failed.
    static long saveStringToKeychain(const OptString& account, const OptString& value);
    static bool deleteItemFromKeychain(const OptString& account, ns::Error* error = nullptr);
    static bool deleteItemFromKeychain(const OptString& account, const OptString& service);
    static std::optional<ns::Data> loadDataFromKeychain(const OptString& account);
    static long saveDataToKeychain(const OptString& account, const std::optional<ns::Data>& value);

    static std::optional<ns::Data> loadDataFromFile(const OptString& name, long folder,
                                                    const OptString& subPath);
    // 0 for missing or empty data or when the missing file cannot be created; else the atomic
    // write's success.
    static long saveDataToFile(const OptString& name, const std::optional<ns::Data>& value, long folder,
                               const OptString& subPath);
    static bool isFileExist(const OptString& name, long folder, const OptString& subPath);
    static bool createFile(const OptString& name, long folder, const OptString& subPath, ns::Error* error);
    static std::optional<std::vector<std::string>> getDocumentsFolderFileListFromFolder(
        long folder, const OptString& subPath, ns::Error* error);
    static std::uint64_t getFileSize(const OptString& name, long folder, const OptString& subPath,
                                     ns::Error* error);
    static bool removeFile(const OptString& name, long folder, const OptString& subPath, ns::Error* error);
    static std::string getFirstLevelFolderPath(long folder);

    // Names directly in Documents.
    static bool isFileExist(const std::string& name);
    static bool createFile(const std::string& name);
    static std::uint64_t getFileSize(const std::string& name, ns::Error* error);
    static bool removeFile(const std::string& name, ns::Error* error);

    RazUzoRLocalStorage() = delete;
};
