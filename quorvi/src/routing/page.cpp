#include "routing/page.h"

#include "main/app_engine.h"
#include "i18n/translations.h"
#include "theme/icon_utils.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvi {

Page::Page(AppEngine &engine, QWidget *parent) : QWidget(parent), m_engine(engine) {}

QString Page::translate(const QString &key) const { return m_engine.translations().tr(key); }

QString Page::translate(const QString &key, const QStringList &args) const
{
    return m_engine.translations().trArgs(key, args);
}

PlaceholderPage::PlaceholderPage(AppEngine &engine, const QString &routeName, QWidget *parent)
    : Page(engine, parent), m_routeName(routeName)
{
    auto *label = new QLabel(routeName, this);
    label->setObjectName(QStringLiteral("routeName"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

ErrorViewPage::ErrorViewPage(AppEngine &engine, const QString &routeName, QWidget *parent)
    : Page(engine, parent), m_routeName(routeName)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(IconUtils::assetsSFIconPng(this), 0, Qt::AlignCenter);
}

} // namespace quorvi
