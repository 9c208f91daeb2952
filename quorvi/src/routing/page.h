#pragma once

#include <QStringList>
#include <QWidget>

namespace quorvi {

class WindowContext;

// Base of every page: it sets its texts in retranslate(), which its constructor calls once and
// which runs again on every change of the window's locale or tables (Translations::onChange).
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(WindowContext &context, QWidget *parent = nullptr);

    virtual void retranslate() {}

protected:
    WindowContext &context() const { return m_context; }
    // The text of `key` in the window's current locale.
    QString translate(const QString &key) const;
    QString translate(const QString &key, const QStringList &args) const;

private:
    WindowContext &m_context;
};

} // namespace quorvi
