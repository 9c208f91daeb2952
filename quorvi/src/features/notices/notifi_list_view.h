#pragma once

#include "base/base_controller.h"
#include "features/notices/notifi_list_controller.h"
#include "routing/page.h"
#include "routing/route_pages.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

namespace quorvi {

class IMAppBar;
class NotifiListView;
class Translations;

// The rows of the notification list, read from the controller: the headers and cards, then
// 35 of space after the last one.
class NotifiListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, card, spacer };
    static constexpr int kHeaderHeight = 48;
    static constexpr int kSpacerHeight = 35;

    explicit NotifiListModel(NotifiListController &controller, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Kind kindOf(int row) const;
    void reset();

private:
    QPointer<NotifiListController> m_controller;
    int m_rows = 0;
};

// Draws the headers (icon, title, red count) and the cards; a click on a card's button answers.
class NotifiListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    NotifiListDelegate(NotifiListController &controller, const Translations &translations, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The picture of an address at `size`, loading it when it is not held; repaints `view` when
    // it arrives.
    QImage image(const QString &source, int size) const;
    void setView(QWidget *viewport) { m_viewport = viewport; }

private:
    QPointer<NotifiListController> m_controller;
    const Translations &m_translations;
    QPointer<QWidget> m_viewport;
};

// The index bar at the right edge: one entry (the group's icon) per group, 28 high each; a touch
// or a drag over it jumps to a group.
class NotifiIndexBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 24;
    static constexpr int kReleaseMs = 100;

    NotifiIndexBar(NotifiListView &view, NotifiListController &controller, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    NotifiListView &m_view;
    QPointer<NotifiListController> m_controller;
    bool m_dragged = false;
};

// The notification list (route "/notificationList"): the bar titled "message", the virtualised
// list, the index bar and the bubble of the touched group.
class NotifiListView : public Page {
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 40;
    static constexpr int kBubbleHeight = 30;

    explicit NotifiListView(WindowContext &window, QWidget *parent = nullptr);

    NotifiListController &controller() const { return *m_controller; }
    QListView *list() const { return m_list; }
    NotifiListModel *model() const { return m_model; }
    NotifiListDelegate *delegate() const { return m_delegate; }
    // Null while there are no groups.
    NotifiIndexBar *indexBar() const { return m_bar->isVisible() ? m_bar : nullptr; }
    QWidget *bubble() const { return m_bubble; }
    // The bar's top within the page.
    int indexBarTop() const;

    // The index bar touched `dy` below its top.
    void touchIndexBarPosition(qreal dy);
    // Scrolls so the row is at the top (as far as the list goes).
    void jumpTo(int row);
    // Tells the controller the rows the viewport shows now.
    void reportPositions();
    void retranslate() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeOverlays();

    QPointer<NotifiListController> m_controller;
    IMAppBar *m_appBar = nullptr;
    QWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    NotifiListModel *m_model = nullptr;
    NotifiListDelegate *m_delegate = nullptr;
    NotifiIndexBar *m_bar = nullptr;
    QWidget *m_bubble = nullptr;
};

// The route: its controller made at the first lookup, its page the list.
RouteDefinition notificationListRoute(const PageContext &pages);

} // namespace quorvi
