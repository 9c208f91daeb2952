#pragma once

#include "storage/storage.h"

namespace fendal {

// The signed-in account of one instance, kept in the preferences through its LoginUserStorage.
class LoginUserData {
public:
    qint64 userId();
    QString uuid();
    QString token();
};

} // namespace fendal
