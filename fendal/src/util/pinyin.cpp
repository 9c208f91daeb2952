#include "util/pinyin.h"

#include <QHash>

#include <mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace fendal {

namespace {

// Making the transliterator loads ICU's rule data (about 0.1 s); it is made once and every
// thread works on its own clone, since one transliterator is not safe to share.
const icu::Transliterator *prototype()
{
    static std::once_flag once;
    static std::unique_ptr<icu::Transliterator> made;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        made.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"),
                                                       UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset();
    });
    return made.get();
}

icu::Transliterator *threadTransliterator()
{
    thread_local std::unique_ptr<icu::Transliterator> mine;
    if (!mine) {
        if (const icu::Transliterator *p = prototype())
            mine.reset(p->clone());
    }
    return mine.get();
}

bool isHan(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han;
}

QString transliteratedNow(const QString &hanRun)
{
    icu::Transliterator *t = threadTransliterator();
    if (!t)
        return hanRun; // without ICU's data the characters are kept as they are
    icu::UnicodeString u(reinterpret_cast<const UChar *>(hanRun.utf16()), int32_t(hanRun.size()));
    t->transliterate(u);
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length()).simplified();
}

// ICU's rules cost some 10 microseconds a character, and the same names come back at every load
// of a contact list (and across lists: the contacts tab, the member picker): each run's pinyin is
// kept, for every thread, up to a bound.
class RunMemo {
public:
    QString of(const QString &hanRun)
    {
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_known.constFind(hanRun);
            if (found != m_known.constEnd())
                return *found;
        }
        QString made = transliteratedNow(hanRun);
        std::lock_guard lock(m_mutex);
        if (m_known.size() >= kMaxRuns)
            m_known.clear();
        m_known.insert(hanRun, made);
        return made;
    }

private:
    static constexpr qsizetype kMaxRuns = 50000;
    std::mutex m_mutex;
    QHash<QString, QString> m_known;
};

QString transliterated(const QString &hanRun)
{
    static RunMemo memo;
    return memo.of(hanRun);
}

} // namespace

QString pinyinOf(const QString &text)
{
    QString out;
    out.reserve(text.size() * 3);
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) {
            out += transliterated(run);
            run.clear();
        }
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        char32_t c = text.at(i++).unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i++).unicode());
        const QStringView ch = QStringView(text).mid(start, i - start);
        if (isHan(c)) {
            run += ch;
        } else {
            flush();
            out += ch;
        }
    }
    flush();
    return out;
}

QString pinyinTag(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("#");
    const QString pinyin = pinyinOf(text);
    if (pinyin.isEmpty())
        return QStringLiteral("#");
    // Only the ASCII letters count: upper-casing first would turn a few other letters into
    // ASCII ones (dotless i into I).
    const char16_t first = pinyin.at(0).unicode();
    if (first >= u'a' && first <= u'z')
        return QString(QChar(first - u'a' + u'A'));
    if (first >= u'A' && first <= u'Z')
        return QString(QChar(first));
    return QStringLiteral("#");
}

} // namespace fendal
