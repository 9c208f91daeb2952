#pragma once

#include "base/contacts_grouping.h"
#include "im_widgets/row_list_area.h"
#include "theme/icon_utils.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <array>

namespace quorvi {

class AnimationController;
class AvatarPainter;
class PcContactController;
class Translations;
class WindowContext;

// The four sections of the contact list (new friends, group chats, service accounts, contacts)
// as one painted list over a flat model of section headers and rows: only the rows on screen are
// drawn. Each section is a rounded tile with a 50-high header (icon, title, count or badge) that
// opens and closes it; tiles stand 14 apart. Rows appear at once on opening and go when the
// 200 ms closing run ends. The open states are the controller's flags.
class PcContactList : public RowListArea {
    Q_OBJECT
public:
    enum class Section { newFriends, groups, services, contacts };
    enum class RowKind { header, newFriend, group, service, user };

    static constexpr int kHeaderHeight = 50;
    static constexpr int kApplicationHeight = 60;
    static constexpr int kRowHeight = 50;
    static constexpr int kSectionGap = 14;
    static constexpr int kSideMargin = 10;
    static constexpr int kAnimationMs = 200;
    static constexpr int kAvatarSize = 36;
    static constexpr int kApplicationAvatarSize = 42;
    static inline const QColor kCancelledColor = QColor(0xFF, 0x4D, 0x4F);
    static inline const QColor kBadgeColor = QColor(0xFF, 0x4D, 0x6A);
    static inline const QString kCancelledText = QStringLiteral("（账号已注销）");

    struct Row {
        RowKind kind = RowKind::header;
        Section section = Section::newFriends;
        int index = 0; // into the section's list (for users: into the grouped order)
    };

    PcContactList(WindowContext &window, PcContactController &controller, QWidget *parent = nullptr);

    const QList<Row> &rows() const { return m_rows; }
    QRect rowRect(int index) const;
    int rowAt(QPoint viewportPos) const override;
    // The index of the section's header row.
    int headerRow(Section section) const;
    // What a header shows at its right: the count, or the new friends' badge ("" for none).
    QString trailingText(Section section) const;
    // The name a row shows and, for a cancelled friend, the mark after it.
    QString rowName(int index) const;
    bool isCancelled(int index) const;
    // Whether the section's rows are shown now (opened, or closing).
    bool rowsShown(Section section) const;
    // The badge of the new-friends section for `count` applications.
    static QString badgeText(qsizetype count);
    // Presses the row as a click would.
    void press(int index);
    qint64 paintedRows() const { return m_paintedRows; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Tile {
        int top = 0;
        int height = 0;
    };
    void rebuild();
    void followFlag(Section section, bool open);
    int contentHeight() const override { return m_contentHeight; }
    void paintHeader(QPainter &p, const Row &row, const QRect &rect);
    void paintRow(QPainter &p, int index, const QRect &rect, bool hovered);
    QPixmap icon(const QString &name, int size, QColor color);
    int rowHeight(RowKind kind) const;
    const fendal::UserModel &userAt(int flatIndex) const;

    WindowContext &m_window;
    QPointer<PcContactController> m_controller;
    QList<Row> m_rows;
    QList<int> m_tops;
    std::array<Tile, 4> m_tiles{};
    int m_contentHeight = 0;
    std::array<bool, 4> m_shown{};
    std::array<AnimationController *, 4> m_runs{};
    // Friends in grouped order (the map's lists one after another).
    QList<fendal::UserModel> m_users;
    QStringList m_titles;
    QString m_waiting;
    TintedIconCache m_icons;
    AvatarPainter *m_avatars;
    quint64 m_tapKey;
    qint64 m_paintedRows = 0;
};

} // namespace quorvi
