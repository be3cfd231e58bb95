// Reads the input files a suite keeps in its folder's data/ (regression inputs, sample files).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/Value.h"

namespace kxtest {

inline std::string testDataPath(const std::string& name) {
    return std::string(KX_TEST_DATA_DIR) + "/" + name;
}

// The file's bytes; a missing file fails the test and answers no bytes.
inline ns::Data testData(const std::string& name) {
    std::ifstream in(testDataPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test data " << testDataPath(name);
    return ns::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kxtest
