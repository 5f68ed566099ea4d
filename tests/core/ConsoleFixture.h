#pragma once
// The console tests' fixture: settings, hooks, console and memory tracker
// start from their defaults in a fresh data directory of their own.
#include <gtest/gtest.h>

#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "tests/support/TempDir.h"

class ConsoleFixture : public ::testing::Test {
protected:
    explicit ConsoleFixture(const char* dirTag) : dir{dirTag} {}
    void SetUp() override {
        g_Settings = GlobalSettings{};
        g_ConsoleHooks = ConsoleHooks{};
        Console::Reset();
        MemTracker::Reset();
    }
    void TearDown() override {
        g_ConsoleHooks = ConsoleHooks{};
        Console::Reset();
        g_Settings = GlobalSettings{};
    }
    // The newest line of the scroll-back.
    static std::string Newest() { return Console::Line(Console::kScrollLines - 1); }

    testsupport::TempDataDir dir;
};
