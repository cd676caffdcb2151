// The message of the exception of type E that a call throws, so that a test checks a failure's
// text in one expression: EXPECT_THAT(ThrownText<E>([&] { f(); }), HasSubstr("timed out")).
#pragma once

#include <string>

namespace norvik::test {

/// what() of the E that `f` throws; "(nothing thrown)" when it throws none (others pass).
template <class E, class F>
std::string ThrownText(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace norvik::test
