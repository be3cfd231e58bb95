// Every test of a program that includes this starts and ends with an empty memory copy of the payment
// SDK's keychain strings. The copy is the process's and keeps a value the keychain no longer holds,
// while each test has a keychain of its own (the test main gives it a fresh home): without this, the
// gateway key, terminal id or client key one test was given would answer in the next.
#pragma once

#include <gtest/gtest.h>

#include "paysdk/support/APKKeychainBindingsController.h"
#include "platform/foundation/Value.h"

namespace paytest {

class FreshPayKeychain : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { forget(); }
    void OnTestEnd(const ::testing::TestInfo&) override { forget(); }

private:
    static void forget() {
        APKKeychainBindingsController::sharedKeychainBindingsController().setValue(
            ns::Value(ns::Dictionary()), "values");
    }
};

// Installed once per test program, before the tests run (the framework owns the listener).
inline const bool kFreshPayKeychainInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPayKeychain);
    return true;
}();

}  // namespace paytest
