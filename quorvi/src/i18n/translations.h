#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace quorvi {

// One locale's texts: key -> text.
using TranslationTable = QHash<QString, QString>;

// A locale as the lookup uses it: language code and country code, each canonical ("en", "US").
struct AppLocale {
    QString languageCode;
    QString countryCode;

    // "en_US" (or "en" without a country).
    QString name() const;
    // Splits "en_US" / "en-us" into its canonical parts; the country may be empty.
    static AppLocale fromName(const QString &name);
    bool operator==(const AppLocale &) const = default;
};

// The built-in tables, read from the resources ":/assets/i18n/<locale>.json".
class TranslationService {
public:
    // "en_US", "vi_VN", "zh_TW", "ru_RU", in this order.
    static const QStringList &locales();
    // The four tables (read once per process; a table whose resource is missing or bad is empty).
    static const QHash<QString, TranslationTable> &keys();
};

// One engine's translation map (locale name -> table, in the order the names were first added)
// and its current locale. Every user-facing text is looked up here; a key no table has shows itself.
class Translations : public QObject {
    Q_OBJECT
public:
    explicit Translations(QObject *parent = nullptr);

    // Puts the built-in tables in, each replacing the table of its name.
    void installBuiltIn();
    // Replaces the whole table of `localeName` in one step (a table keeps its first place).
    void install(const QString &localeName, TranslationTable table);
    bool hasTable(const QString &localeName) const { return m_tables.contains(localeName); }
    QStringList localeNames() const { return m_order; }

    std::optional<AppLocale> locale() const { return m_locale; }
    // The fallback locale follows the locale. Emits localeChanged when it differs.
    void setLocale(const AppLocale &locale);

    QString tr(const QString &key) const;
    // Looks the key up, then fills the first remaining "%s" with each argument in turn;
    // extra arguments are ignored, unfilled "%s" stay.
    QString trArgs(const QString &key, const QStringList &args) const;

Q_SIGNALS:
    // The current locale changed: every page retranslates.
    void localeChanged();
    // A table was added or replaced: texts of the current locale may differ now.
    void tablesChanged();

private:
    const QString *find(const QString &localeName, const QString &key) const;

    QStringList m_order;
    QHash<QString, std::shared_ptr<const TranslationTable>> m_tables;
    std::optional<AppLocale> m_locale;
};

// Fills "%s" placeholders in order (the lookup with arguments, on a text already looked up).
QString fillPlaceholders(QString text, const QStringList &args);

} // namespace quorvi
