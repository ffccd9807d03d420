// Helpers shared by the core tests: a message sink that records, a fresh folder per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/MessageSink.h"

namespace kardel::test {

// Records the messages the window would show in message boxes.
class RecordingSink final : public MessageSink {
public:
    void showMessage(const std::string& text) override { Messages.push_back(text); }
    std::vector<std::string> Messages;
};

// Switches LC_NUMERIC to a locale with a decimal comma for the life of the guard; Active() tells
// whether such a locale is installed.
class CommaLocale {
public:
    CommaLocale() : FPrevious(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point == std::string(",")) {
                FActive = true;
                return;
            }
        std::setlocale(LC_NUMERIC, FPrevious.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, FPrevious.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    [[nodiscard]] bool Active() const { return FActive; }

private:
    std::string FPrevious;
    bool FActive = false;
};

// A fresh, empty folder for each test (named after the test), removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = std::filesystem::temp_directory_path() /
               ("kardel-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // The names of the files in the folder, e.g. to see that no temporary was left.
    [[nodiscard]] std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(FDir))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::filesystem::path FDir;
};

} // namespace kardel::test
