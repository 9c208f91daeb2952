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
            read.insert(locale, table.value_or(TranslationTable{}));
        }
        return read;
    }();
    return tables;
}

Translations::Translations(QObject *parent) : QObject(parent) {}

void Translations::installBuiltIn()
{
    const auto &builtIn = TranslationService::keys();
    for (const QString &locale : TranslationService::locales())
        install(locale, builtIn.value(locale));
}

void Translations::install(const QString &localeName, TranslationTable table)
{
    if (!m_tables.contains(localeName))
        m_order.append(localeName);
    m_tables.insert(localeName, std::make_shared<const TranslationTable>(std::move(table)));
    Q_EMIT tablesChanged();
}

void Translations::setLocale(const AppLocale &locale)
{
    if (m_locale == locale)
        return;
    m_locale = locale;
    Q_EMIT localeChanged();
}

const QString *Translations::find(const QString &localeName, const QString &key) const
{
    const auto table = m_tables.constFind(localeName);
    if (table == m_tables.cend())
        return nullptr;
    const auto text = (*table)->constFind(key);
    return text == (*table)->cend() ? nullptr : &*text;
}

QString Translations::tr(const QString &key) const
{
    if (!m_locale)
        return key;
    const AppLocale &locale = *m_locale;
    if (const QString *text = find(locale.name(), key))
        return *text;

    // The table of the locale's language: the last one in the map whose name starts with it.
    for (auto name = m_order.crbegin(); name != m_order.crend(); ++name) {
        if (name->section(QLatin1Char('_'), 0, 0) == locale.languageCode) {
            if (const QString *text = find(*name, key))
                return *text;
            break;
        }
    }

    // The fallback locale is the locale itself: its full name was tried, its language alone remains.
    if (const QString *text = find(locale.languageCode, key))
        return *text;
    return key;
}

QString Translations::trArgs(const QString &key, const QStringList &args) const
{
    return fillPlaceholders(tr(key), args);
}

QString fillPlaceholders(QString text, const QStringList &args)
{
    qsizetype from = 0;
    for (const QString &arg : args) {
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
