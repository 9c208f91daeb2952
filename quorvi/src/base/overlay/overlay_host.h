#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "base/overlay/overlay_dialog.h"

namespace quorvi {

class ToastQueue;
class Translations;

struct DismissOptions {
    // Closes the dialog of this tag; else the newest one.
    QString tag;
    // Also closes a permanent dialog.
    bool force = false;
    QVariant result;
};

// The window's layer above its pages: dialogs (with masks, tags and permanent ones), anchored
// pop-ups, the loading indicator and the toast queue are its children. It always covers the
// window and takes input only while a dialog or the loading indicator is shown.
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    // `translations`: the window's, for the texts of its dialogs (keys are shown without them).
    explicit OverlayHost(QWidget *window, const Translations *translations = nullptr);
    ~OverlayHost() override;

    const Translations *translations() const { return m_translations; }
    // The layer of the window showing `view`; null when there is none.
    static OverlayHost *of(const QWidget *view);

    // Shows `content` (taken over) as a dialog.
    OverlayDialog *showDialog(QWidget *content, DialogOptions options = {});
    // Shows `content` above `anchor`, centred on it; a click outside closes it.
    OverlayDialog *showAttach(QWidget *anchor, QWidget *content, DialogOptions options = {});
    // Closes one dialog: by tag, else the newest that is not permanent (a permanent one only
    // when forced). False when nothing was closed.
    bool dismiss(DismissOptions options = {});
    // Closes what is shown on top: the loading indicator, else the newest dialog.
    bool dismissTop();
    // Open dialogs, oldest first.
    QList<OverlayDialog *> dialogs() const;
    OverlayDialog *findDialog(const QString &tag) const;
    bool isShowing(const QString &tag) const { return findDialog(tag) != nullptr; }

    void showLoading(const QString &message = {});
    void dismissLoading();
    bool isLoadingShown() const { return m_loading != nullptr; }
    QWidget *loadingIndicator() const { return m_loading; }

    ToastQueue &toasts() const { return *m_toasts; }

    // Recomputes whether the layer takes input, and whether a dialog's opaque mask hides the
    // pages below it (after showing or hiding one of its children).
    void updateInput();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void follow();

    const Translations *m_translations;
    QList<QPointer<OverlayDialog>> m_dialogs;
    QPointer<QWidget> m_loading;
    ToastQueue *m_toasts;
};

} // namespace quorvi
