#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QSet>
#include <QStringList>
#include <functional>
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
// A language file's table that lacks a key, or holds an empty text for it, gives the built-in text
// (the locale's, else its language's, else English) and one log line naming the file and the key.
class Translations : public QObject {
    Q_OBJECT
public:
    explicit Translations(QObject *parent = nullptr);

    // Puts the built-in tables in, each replacing the table of its name.
    void installBuiltIn();
    // Replaces the whole table of `localeName` in one step (a table keeps its first place).
    // `sourceFile` names the language file it was read from; empty for a built-in table.
    void install(const QString &localeName, TranslationTable table, const QString &sourceFile = QString());
    bool hasTable(const QString &localeName) const { return m_tables.contains(localeName); }
    QStringList localeNames() const { return m_order; }

    std::optional<AppLocale> locale() const { return m_locale; }
    // The fallback locale follows the locale. Emits localeChanged when it differs.
    void setLocale(const AppLocale &locale);

    QString tr(const QString &key) const;
    // Looks the key up, then fills the first remaining "%s" with each argument in turn;
    // extra arguments are ignored, unfilled "%s" stay.
    QString trArgs(const QString &key, const QStringList &args) const;

    // How every widget keeps a translated text current: runs `apply` now and again after every
    // change of locale or tables, for as long as `context` lives.
    void follow(const QObject *context, std::function<void()> apply) const;
    // The same without the first run, for a page that sets its texts in its constructor.
    void onChange(const QObject *context, std::function<void()> apply) const;
    // The common cases: a widget's text, or its placeholder, showing the translation of `key`.
    template<typename Widget>
    void followText(Widget *widget, const QString &key) const
    {
        follow(widget, [widget, key, this] { widget->setText(tr(key)); });
    }
    template<typename Widget>
    void followPlaceholder(Widget *widget, const QString &key) const
    {
        follow(widget, [widget, key, this] { widget->setPlaceholderText(tr(key)); });
    }

    // Whether the current language writes a blank between words (Chinese, Japanese and Thai do not).
    bool separatesWords() const;
    // The pieces of one phrase joined as the current language writes it: empty pieces are left
    // out; where the language separates words a blank goes between two pieces, unless one of them
    // already has one there or punctuation closes or opens the joint; where it does not, the
    // pieces join as they are. No joint ever gets two blanks.
    QString joinWords(const QStringList &pieces) const;
    // Names in a row: "A, B, C" where the language separates words, "A,B,C" where it does not.
    QString joinList(const QStringList &items) const;

Q_SIGNALS:
    // The current locale changed: every page retranslates.
    void localeChanged();
    // A table was added or replaced: texts of the current locale may differ now.
    void tablesChanged();

private:
    struct Installed {
        TranslationTable texts;
        QString sourceFile;
        // The keys already reported missing from this file.
        mutable QSet<QString> reported;
    };
    // The text of `key` in the named table; null when it has none (a file's empty text is none).
    // A file consulted in vain is remembered in `file`.
    const QString *find(const QString &localeName, const QString &key, const Installed **file) const;
    QString builtInText(const QString &key) const;

    QStringList m_order;
    QHash<QString, std::shared_ptr<const Installed>> m_tables;
    std::optional<AppLocale> m_locale;
};

// Fills "%s" placeholders in order (the lookup with arguments, on a text already looked up).
QString fillPlaceholders(QString text, const QStringList &args);

} // namespace quorvi
