#pragma once

#include <gtest/gtest.h>
#include <string>

#include "tests/support/TestFiles.h"

// A test of runs from a page folder of its own, with a record of its own.
class SiteFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshStateFolder();
        m_site = MakeTempFolder();
    }

    // A file of the page folder, with one last-write time for all. Folders
    // list their files in an order of their own: a test names its files
    // so that order does not matter, or sorts, or orders the send list.
    void Put(const std::string& name, const std::string& content)
    {
        WriteFile(m_site + "/" + name, content);
        SetFileTime(m_site + "/" + name, 1700000000);
    }

    std::string m_site;
};
