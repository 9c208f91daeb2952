/*
 * Hashes text by its low bytes: U+4E2D enters as 0x2D, so it gives the same digest as "-".
 */
#include "util/md5_util.h"

#include <QCryptographicHash>

namespace fendal {

QString MD5Util::generateMd5(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xFF);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace fendal
