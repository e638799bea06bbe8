// The message of the QraError a call throws, for tests that compare texts.
#pragma once

#include "app/QraError.h"

#include <string>

// The message, or "<no error>" when fn returns normally.
template <typename Fn>
std::string ErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const QraError& e) {
        return e.what();
    }
    return "<no error>";
}
