// A main bundle of the test's own making (QV.plist, Info dictionary, channel folder), with the real
// settings file copied in so that the codec keeps its key table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Sandbox.h"
#include "tests/channel/FreshSession.h"

class ChannelBundleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // In the test's own home: a bundle object is kept per folder, with the Info it read.
        root_ = std::filesystem::path(ns::TemporaryDirectory()) / "channel-bundle";
        std::filesystem::create_directories(root_);
        std::filesystem::copy_file(ns::Bundle::main()->bundlePath() + "/KXSettings.plist",
                                   root_ / "KXSettings.plist");
        ns::Bundle::setMainBundlePath(root_.string());
    }
    void TearDown() override {
        ns::Bundle::setMainBundlePath(std::nullopt);
        std::filesystem::remove_all(root_);
    }

    void writeQVPlist(const ns::Dictionary& entries) {
        ns::writePlistFile(ns::Value(entries), (root_ / "QV.plist").string(), ns::PropertyListXMLFormat_v1_0);
    }
    void addChannelFile(const std::string& relative) {
        auto path = root_ / "QVAppInfo/Channel" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path.string()).flush();
    }
    void setInfo(ns::Dictionary info) { ns::Bundle::main()->setInfoDictionary(ns::Value(std::move(info))); }

    std::filesystem::path root_;
};
