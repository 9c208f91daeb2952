#pragma once

#include <QString>

namespace fendal {

class MD5Util {
public:
    // MD5 of the text's UTF-16 code units, each taken as one byte (its low 8 bits), as 32
    // lowercase hexadecimal digits. Keys made this way must stay stable across versions.
    static QString generateMd5(const QString &text);
};

} // namespace fendal
