#pragma once

#include <exception>
#include <optional>

namespace fendal {

// The escaped exception as an E, when it is one.
template<typename E>
std::optional<E> exceptionAs(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace fendal
