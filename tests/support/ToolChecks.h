// What the tool tests check of a run again and again: a usage error (exit status 2, the message
// on stderr), as one assertion that shows the status and stderr when it fails.
#pragma once

#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik::test {

/// Success when `r` ended with status 2 and its stderr contains `message`.
inline ::testing::AssertionResult IsUsageError(const ToolResult& r, const std::string& message)
{
    if (r.status == 2 && r.err.find(message) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "status " << r.status << ", stderr without \"" << message << "\":\n"
           << r.err;
}

}  // namespace norvik::test
