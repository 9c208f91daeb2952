#include "im_widgets/pc_chat_menu_view.h"

#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The icon as white pixels at `size`.
QPixmap whiteIcon(const QString &name, int size)
{
    QFile file(QStringLiteral(":/") + IconUtils::sfIconResStr(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSvgRenderer renderer(file.readAll());
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, size, size));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), Qt::white);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

QString MenuActionExtension::labelKey(MenuAction action)
{
    switch (action) {
    case MenuAction::edit: return QStringLiteral("edit");
    case MenuAction::reply: return QStringLiteral("quote");
    case MenuAction::save: return QStringLiteral("pop_save");
    case MenuAction::reSend: return QStringLiteral("pop_transpond");
    case MenuAction::locate: return QStringLiteral("pop_locate");
    case MenuAction::delete_: return QStringLiteral("pop_delete");
    case MenuAction::multiple: return QStringLiteral("more_select");
    case MenuAction::findFileLocation:
    case MenuAction::showInFinder: return QStringLiteral("pop_show_in_finder");
    case MenuAction::copy: return QStringLiteral("pop_copy");
    case MenuAction::top: return QStringLiteral("in_top");
    case MenuAction::cancelTop: return QStringLiteral("cancel_top");
    case MenuAction::saveToOther: return QStringLiteral("pop_save_to_other");
    case MenuAction::keep: return QStringLiteral("chat_action_keep");
    case MenuAction::keepCancel: return QStringLiteral("chat_action_keep_cancel");
    case MenuAction::collectEmoji: break;
    }
    return QStringLiteral("add");
}

QString MenuActionExtension::displayName(MenuAction action, const Translations &translations)
{
    return translations.tr(labelKey(action));
}

QString MenuActionExtension::iconName(MenuAction action)
{
    switch (action) {
    case MenuAction::edit: return QStringLiteral("icon_edit");
    case MenuAction::reply: return QStringLiteral("icon_reply");
    case MenuAction::save:
    case MenuAction::saveToOther: return QStringLiteral("icon_download");
    case MenuAction::reSend: return QStringLiteral("icon_forward");
    case MenuAction::locate:
    case MenuAction::findFileLocation: return QStringLiteral("icon_search");
    case MenuAction::delete_: return QStringLiteral("icon_delete3");
    case MenuAction::multiple: return QStringLiteral("icon_select");
    case MenuAction::copy: return QStringLiteral("icon_copy");
    case MenuAction::top:
    case MenuAction::cancelTop: return QStringLiteral("icon_pin");
    case MenuAction::showInFinder: return QStringLiteral("icon_eye_show");
    case MenuAction::keep:
    case MenuAction::keepCancel: return QStringLiteral("icon_keep");
    case MenuAction::collectEmoji: break;
    }
    return QStringLiteral("icon_smile");
}

int MenuActionExtension::iconSize(MenuAction action) { return action == MenuAction::showInFinder ? 16 : 20; }

PCMenuIconItem::PCMenuIconItem(MenuAction action, QString label, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_action(action), m_label(std::move(label)), m_animation(new AnimationController(kHoverMs, this))
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(m_label);
    // The throttled tap target covers the cell; the cell paints itself under it.
    auto *surface = new QWidget;
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_button = new ThrottleButton(surface, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                  ThrottleButton::HitTestBehavior::opaque, false, this);
    m_button->setObjectName(QStringLiteral("menuItem"));
    m_button->setGeometry(rect());
    connect(m_animation, &AnimationController::valueChanged, this, [this](double value) {
        m_progress = value;
        update();
    });
}

void PCMenuIconItem::enterEvent(QEnterEvent *) { setHovered(true); }
void PCMenuIconItem::leaveEvent(QEvent *) { setHovered(false); }

void PCMenuIconItem::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (hovered)
        m_animation->forward();
    else
        m_animation->reverse();
}

void PCMenuIconItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_progress > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.12 * m_progress));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const int iconSize = MenuActionExtension::iconSize(m_action);
    const qreal iconOpacity = m_action == MenuAction::delete_ ? 0.8 : 0.8 + 0.2 * m_progress;
    p.setOpacity(iconOpacity);
    const QPixmap icon = whiteIcon(MenuActionExtension::iconName(m_action), iconSize);
    p.drawPixmap(QPointF((width() - iconSize) / 2.0, 6 + (20 - iconSize) / 2.0), icon);
    p.setOpacity(1);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(AppColors::white(0.9));
    const QRect textRect(1, 29, width() - 2, 14);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textRect.width()));
}

int PCChatMenuView::itemsPerRow(int count)
{
    if (count <= 4)
        return count + 1;
    if (count <= 6)
        return 4;
    if (count <= 8)
        return 5;
    return 6;
}

QList<QList<MenuAction>> PCChatMenuView::splitIntoRows(const QList<MenuAction> &items)
{
    QList<QList<MenuAction>> rows;
    const int perRow = itemsPerRow(int(items.size()));
    for (qsizetype i = 0; i < items.size(); i += perRow)
        rows << items.mid(i, perRow);
    return rows;
}

QSize PCChatMenuView::sizeFor(int count)
{
    const auto rows = qsizetype((count + itemsPerRow(count) - 1) / itemsPerRow(count));
    const int columns = std::min(count, itemsPerRow(count));
    const int height = int(rows) * PCMenuIconItem::kSize + std::max<int>(0, int(rows) - 1) + 2 * kPaddingY;
    return {columns * kSlotWidth + 2 * kPaddingX, height};
}

PCChatMenuView::PCChatMenuView(QList<MenuAction> items, const Translations &translations,
                               std::function<void(MenuAction)> onTap, QWidget *parent)
    : QWidget(parent), m_items(std::move(items))
{
    setObjectName(QStringLiteral("PCChatMenuView"));
    setFixedSize(sizeFor(int(m_items.size())));
    const auto rows = splitIntoRows(m_items);
    int y = kPaddingY;
    for (const auto &row : rows) {
        int x = kPaddingX + (kSlotWidth - PCMenuIconItem::kSize) / 2;
        for (MenuAction action : row) {
            auto *cell = new PCMenuIconItem(action, MenuActionExtension::displayName(action, translations),
                                            [onTap, action] {
                                                if (onTap)
                                                    onTap(action);
                                            },
                                            this);
            cell->move(x, y);
            m_cells << cell;
            x += kSlotWidth;
        }
        y += PCMenuIconItem::kSize + 1;
    }
}

void PCChatMenuView::setBackdrop(QImage backdrop)
{
    m_backdrop = std::move(backdrop);
    update();
}

void PCChatMenuView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (m_backdrop.isNull()) {
        p.fillPath(panel, QColor(28, 30, 38, 232));
    } else {
        p.save();
        p.setClipPath(panel);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), m_backdrop);
        p.restore();
        p.fillPath(panel, QColor(28, 30, 38, 200));
    }
    p.setPen(QPen(AppColors::white(0.12), 1));
    p.drawPath(panel);
    // One-pixel lines between the rows.
    const auto rowCount = splitIntoRows(m_items).size();
    p.setPen(QPen(AppColors::white(0.1), 1));
    for (qsizetype r = 1; r < rowCount; ++r) {
        const qreal y = kPaddingY + r * (PCMenuIconItem::kSize + 1) - 0.5;
        p.drawLine(QPointF(kPaddingX + 4, y), QPointF(width() - kPaddingX - 4, y));
    }
}

} // namespace quorvi
