/*
 * Finds the text of a key for the current locale and joins translated pieces into phrases. Tables
 * come in through install(), built-in or read from a file, and tr() tries the locale's own table,
 * then one of its language, then the bare language name. If a file's table failed to answer on the
 * way, the built-in tables are asked before the key itself is shown. Until setLocale() is called,
 * tr() returns keys. Both change signals rerun the callbacks registered through follow() and
 * onChange().
 */
#include "i18n/translations.h"

#include "i18n/language_file.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcI18n, "quorvi.i18n")
}

QString AppLocale::name() const
{
    return countryCode.isEmpty() ? languageCode : languageCode + QLatin1Char('_') + countryCode;
}

// Either separator is accepted and letter case is made canonical, so "en-us" becomes "en" and
// "US", and name() gives "en_US". An empty name leaves both codes empty.
AppLocale AppLocale::fromName(const QString &name)
{
    static const QRegularExpression separator(QStringLiteral("[_-]"));
    const QStringList parts = name.split(separator, Qt::SkipEmptyParts);
    AppLocale locale;
    if (!parts.isEmpty())
        locale.languageCode = parts.first().toLower();
    if (parts.size() > 1)
        locale.countryCode = parts.at(1).toUpper();
    return locale;
}

const QStringList &TranslationService::locales()
{
    static const QStringList names{QStringLiteral("en_US"), QStringLiteral("vi_VN"), QStringLiteral("zh_TW"),
                                   QStringLiteral("ru_RU")};
    return names;
}

const QHash<QString, TranslationTable> &TranslationService::keys()
{
    static const QHash<QString, TranslationTable> tables = [] {
        QHash<QString, TranslationTable> read;
        for (const QString &locale : locales()) {
            QFile file(QStringLiteral(":/assets/i18n/%1.json").arg(locale));
            std::optional<TranslationTable> table;
            if (file.open(QIODevice::ReadOnly))
                table = parseLanguageTable(file.readAll());
            if (!table)
                qCWarning(lcI18n, "built-in translation table %s is missing or bad", qPrintable(locale));
            // A table that failed to load still gets an entry, an empty one, so lookups in it
            // simply find nothing and the next table is tried.
            read.insert(locale, table.value_or(TranslationTable{}));
        }
        return read;
    }();
    return tables;
}

Translations::Translations(QObject *parent) : QObject(parent) {}

void Translations::installBuiltIn()
{
    // Each install() emits tablesChanged, so followers run once per built-in table here.
    const auto &builtIn = TranslationService::keys();
    for (const QString &locale : TranslationService::locales())
        install(locale, builtIn.value(locale));
}

void Translations::install(const QString &localeName, TranslationTable table, const QString &sourceFile)
{
    // Only a new name joins the order. tr() walks m_order from its end, so replacing a table must
    // not move it, or another table of the same language could start to win.
    if (!m_tables.contains(localeName))
        m_order.append(localeName);
    // The fresh Installed starts with an empty reported set, so a file installed again logs its
    // missing keys anew.
    m_tables.insert(localeName, std::make_shared<const Installed>(Installed{std::move(table), sourceFile, {}}));
    Q_EMIT tablesChanged();
}

void Translations::setLocale(const AppLocale &locale)
{
    if (m_locale == locale)
        return;
    m_locale = locale;
    Q_EMIT localeChanged();
}

// The returned pointer points into the installed table and holds only until that table is
// replaced; tr() copies the text at once. An empty text counts as missing only in a table from a
// file, while a built-in table's empty text is returned as it is. `file` keeps the first file that
// had no answer, and later ones do not overwrite it.
const QString *Translations::find(const QString &localeName, const QString &key, const Installed **file) const
{
    const auto table = m_tables.constFind(localeName);
    if (table == m_tables.cend())
        return nullptr;
    const Installed &installed = **table;
    const auto text = installed.texts.constFind(key);
    const bool fromFile = !installed.sourceFile.isEmpty();
    if (text != installed.texts.cend() && !(fromFile && text->isEmpty()))
        return &*text;
    if (fromFile && !*file)
        *file = &installed;
    return nullptr;
}

QString Translations::tr(const QString &key) const
{
    if (!m_locale)
        return key;
    const AppLocale &locale = *m_locale;
    const Installed *file = nullptr;
    if (const QString *text = find(locale.name(), key, &file))
        return *text;

    // The table of the locale's language: the last one in the map whose name starts with it.
    for (auto name = m_order.crbegin(); name != m_order.crend(); ++name) {
        // With zh_CN and the built-in order en_US, vi_VN, zh_TW, ru_RU, the walk passes ru_RU and
        // stops at zh_TW.
        if (name->section(QLatin1Char('_'), 0, 0) == locale.languageCode) {
            if (const QString *text = find(*name, key, &file))
                return *text;
            // Only the last added table of the language is tried; if it lacks the key, earlier
            // ones are not searched here.
            break;
        }
    }

    // The fallback locale is the locale itself: its full name was tried, its language alone remains.
    if (const QString *text = find(locale.languageCode, key, &file))
        return *text;
    // No file was consulted in vain, so there is nothing for the built-in tables to make up for.
    if (!file)
        return key;
    // A language file stood where a built-in table would have answered.
    if (!file->reported.contains(key)) {
        // The set is mutable because tr() is const. It keeps a text that is looked up on every
        // retranslation from logging the same line each time.
        file->reported.insert(key);
        qCWarning(lcI18n, "language file %s has no text for key \"%s\": the built-in text is shown",
                  qPrintable(file->sourceFile), qPrintable(key));
    }
    return builtInText(key);
}

// Needs a locale to be set, which tr() has checked before calling. The candidates go from closest
// to most general: de_DE gives de_DE, then en_US. For en_US the same name appears more than once,
// which only repeats a lookup that already failed. It reads the built-in tables themselves, so a
// file installed under the same name does not hide them.
QString Translations::builtInText(const QString &key) const
{
    const AppLocale &locale = *m_locale;
    const auto &builtIn = TranslationService::keys();
    QStringList names{locale.name()};
    for (const QString &name : TranslationService::locales()) {
        if (name.section(QLatin1Char('_'), 0, 0) == locale.languageCode)
            names << name;
    }
    names << QStringLiteral("en_US");
    for (const QString &name : std::as_const(names)) {
        const TranslationTable table = builtIn.value(name);
        const auto text = table.constFind(key);
        if (text != table.cend())
            return *text;
    }
    return key;
}

QString Translations::trArgs(const QString &key, const QStringList &args) const
{
    return fillPlaceholders(tr(key), args);
}

void Translations::follow(const QObject *context, std::function<void()> apply) const
{
    // The first run must come before the move, which may leave `apply` empty.
    apply();
    onChange(context, std::move(apply));
}

void Translations::onChange(const QObject *context, std::function<void()> apply) const
{
    // With `context` as the receiver, Qt drops both connections when it is destroyed, so a
    // callback that captures a widget does not outlive it when that widget is the context.
    connect(this, &Translations::localeChanged, context, apply);
    connect(this, &Translations::tablesChanged, context, std::move(apply));
}

bool Translations::separatesWords() const
{
    static const QStringList unspaced{QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("th")};
    // Without a locale the answer is true, so keys shown as texts are joined with blanks.
    return !m_locale || !unspaced.contains(m_locale->languageCode);
}

namespace {

// Punctuation that takes no blank before it, or after it.
bool closesJoint(QChar c)
{
    return QStringLiteral(",.;:!?)]}%\u3001\u3002\uFF0C\uFF1A\uFF1B\uFF01\uFF1F\uFF09\u300B\u300D").contains(c);
}

bool opensJoint(QChar c) { return QStringLiteral("([{\uFF08\u300A\u300C").contains(c); }

} // namespace

// Where words are separated, "Hello", "Bob", "!" give "Hello Bob!", and "(", "3", ")" give "(3)".
// Elsewhere the same pieces join without added blanks. Empty pieces are skipped first because
// front() and back() below need at least one character.
QString Translations::joinWords(const QStringList &pieces) const
{
    const bool spaced = separatesWords();
    QString joined;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (joined.isEmpty()) {
            joined = piece;
            continue;
        }
        const bool blankBefore = joined.back().isSpace();
        const bool blankAfter = piece.front().isSpace();
        if (blankBefore && blankAfter) {
            // One blank at a joint: the piece's own leading blanks go.
            qsizetype from = 0;
            while (from < piece.size() && piece.at(from).isSpace())
                ++from;
            // "a " and " b" become "a b". A piece made only of blanks adds nothing here.
            joined += QStringView(piece).mid(from);
            continue;
        }
        if (spaced && !blankBefore && !blankAfter && !closesJoint(piece.front()) && !opensJoint(joined.back()))
            joined += QLatin1Char(' ');
        joined += piece;
    }
    return joined;
}

QString Translations::joinList(const QStringList &items) const
{
    QStringList kept;
    for (const QString &item : items) {
        if (!item.isEmpty())
            kept << item;
    }
    return kept.join(separatesWords() ? QStringLiteral(", ") : QStringLiteral(","));
}

QString fillPlaceholders(QString text, const QStringList &args)
{
    qsizetype from = 0;
    for (const QString &arg : args) {
        // The search resumes behind the last argument: "%s has %s" with "A%s" and "3" becomes "A%s
        // has %s", continues from 3, and ends as "A%s has 3".
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, arg);
        // An argument that itself holds "%s" is never filled again.
        from = at + arg.size();
    }
    return text;
}

} // namespace quorvi
