#pragma once

#include "routing/page.h"

#include <QPointer>

class QLabel;
class QVBoxLayout;

namespace quorvi {

class MeController;
class OverlayDialog;
class SettingItem;
class SettingText;
class ThrottleButton;

// The settings menu: the title, then a frosted card with the account's header (its avatar
// blurred behind the avatar, the name and the IM id) and the five rows. It follows the shared
// controller's observables and the memory threshold.
class PCSettingsLeftView : public Page {
    Q_OBJECT
public:
    static constexpr int kWidth = 390;
    static constexpr int kHeaderHeight = 220;
    static constexpr int kAvatarSize = 72;
    static constexpr int kDialogWidth = 400;
    static inline const QString kThresholdDialogTag = QStringLiteral("memory_threshold");

    // Throws fendal::Exception when no MeController is registered.
    PCSettingsLeftView(WindowContext &window, QWidget *parent = nullptr);

    MeController &controller() const { return *m_me; }
    QLabel *title() const { return m_title; }
    // The five rows, in order.
    QList<SettingItem *> rows() const { return m_rows; }
    SettingText *nameText() const { return m_name; }
    SettingText *imText() const { return m_im; }
    ThrottleButton *nameButton() const { return m_nameButton; }
    ThrottleButton *imButton() const { return m_imButton; }
    QWidget *avatar() const { return m_avatar; }
    QWidget *headerPicture() const { return m_headerPicture; }

    // The memory-threshold dialog (the memory row's tap).
    OverlayDialog *showMemoryThresholdDialog();
    void retranslate() override;

private:
    QWidget *buildHeader();
    void rebuildAvatar();
    void rebuildRows();
    void refreshTexts();
    void copyImId();
    QWidget *memoryThreshold();

    QPointer<MeController> m_me;
    QLabel *m_title = nullptr;
    QWidget *m_header = nullptr;
    QVBoxLayout *m_headerColumn = nullptr;
    QWidget *m_headerPicture = nullptr;
    QWidget *m_veil = nullptr;
    QWidget *m_avatar = nullptr;
    SettingText *m_name = nullptr;
    SettingText *m_im = nullptr;
    ThrottleButton *m_nameButton = nullptr;
    ThrottleButton *m_imButton = nullptr;
    QList<SettingItem *> m_rows;
};

} // namespace quorvi
