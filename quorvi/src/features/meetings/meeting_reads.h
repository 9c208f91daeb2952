#pragma once

#include "exception/im_error.h"
#include "util/json_reader.h"

#include <QCoroTask>

namespace quorvi {

// A meeting read whose answer holds a value of the wrong kind fails with the reader's text as an
// IMError, so that the request wrapper shows it like any refusal (it keeps other failures quiet).
template<typename T>
QCoro::Task<T> readerFailuresShown(QCoro::Task<T> request)
{
    try {
        T value = co_await std::move(request);
        co_return value;
    } catch (const fendal::JsonTypeError &error) {
        throw fendal::IMError(-1, error.message);
    }
}

} // namespace quorvi
