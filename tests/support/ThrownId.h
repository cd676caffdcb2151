// The message id of the library exception a call throws, so that a test checks a refusal in
// one expression: EXPECT_EQ(ThrownId([&] { stream.Send("x"); }), msg::kWriteFailed).
#pragma once

#include <norvikinet/errors/EInetException.h>

namespace norvik::test {

/// The id of the EInetException `f` throws, or 0 when it throws none (other exceptions pass).
template <class F>
unsigned int ThrownId(F f)
{
    try {
        f();
    } catch (const EInetException& e) {
        return e.Id();
    }
    return 0;
}

}  // namespace norvik::test
