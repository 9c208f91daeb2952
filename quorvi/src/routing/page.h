#pragma once

#include <QStringList>
#include <QWidget>

namespace quorvi {

class AppEngine;

// Base of every page: it sets its texts in retranslate(), which its constructor calls once and
// the engine calls again on every change of locale or tables.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(AppEngine &engine, QWidget *parent = nullptr);

    virtual void retranslate() {}

protected:
    AppEngine &engine() const { return m_engine; }
    // The text of `key` in the engine's current locale.
    QString translate(const QString &key) const;
    QString translate(const QString &key, const QStringList &args) const;

private:
    AppEngine &m_engine;
};

// Stands in for a page that is not built yet: shows its route name.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(AppEngine &engine, const QString &routeName, QWidget *parent = nullptr);
    QString routeName() const { return m_routeName; }

private:
    QString m_routeName;
};

// Shown in place of a page whose building failed: the red error mark, centred.
class ErrorViewPage : public Page {
    Q_OBJECT
public:
    ErrorViewPage(AppEngine &engine, const QString &routeName, QWidget *parent = nullptr);
    QString routeName() const { return m_routeName; }

private:
    QString m_routeName;
};

} // namespace quorvi
