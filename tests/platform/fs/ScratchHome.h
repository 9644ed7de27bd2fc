#pragma once

// A scratch home directory for the file-system tests: home, config and Videos under one temporary folder,
// removed afterwards.

#include "platform/fs/Environment.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

class ScratchHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vidolan-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_env.home = m_root / "home" / "ann";
        m_env.configHome = m_env.home / ".config";
        m_env.videos = m_env.home / "Videos";
        m_env.workingDirectory = m_env.home / "work";
        std::filesystem::create_directories(m_env.workingDirectory);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    std::filesystem::path m_root;
    files::HostEnvironment m_env;
};
