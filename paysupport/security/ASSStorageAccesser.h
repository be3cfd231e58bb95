// ASSStorageAccesser: the security SDK's device-bound records in the keychain (sealed, except the
// jailbreak fingerprint), and the earlier apdid and randomized ID that other builds left in the
// shared keychain item and the Documents store file.
#pragma once

#include <optional>
#include <string>

#include "paysupport/security/ASSStorageModel.h"

class ASSStorageAccesser {
public:
    using OptString = std::optional<std::string>;

    static void saveStorageModel(const ASSStorageModel& model);
    // nullopt when the record is missing or cannot be opened; a plaintext that is not a JSON object
    // gives a model with no field set.
    static std::optional<ASSStorageModel> loadStorageModelFromKeychain();
    static OptString loadPreviousApdid();
    // The apdidc record, else the store file's (kept as apdidc), else getNewRadomizedID.
    static std::string getRandomizedID();
    // The kept UUID, or a new one that is stored.
    static std::string getNewRadomizedID();
    static void saveCurrentLoginTime(const OptString& time);
    static OptString loadLastLoginTime();
    static void saveApdidc(const OptString& apdidc);
    static OptString loadApdidc();
    static void saveTrustData(const OptString& data);
    static OptString loadTrustData();
    static void saveGID(const OptString& gid);
    static OptString loadGID();
    static void saveJBErrorHistory(const OptString& history);
    static OptString loadJBErrorHistory();
    // The store file's text, read without touching the working directory.
    static OptString getFromFile();
    static OptString getApdidcFromFile();
    static void clearStorage();

    ASSStorageAccesser() = delete;
};
