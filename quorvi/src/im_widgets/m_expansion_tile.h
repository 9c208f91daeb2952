#pragma once

#include <QMargins>
#include <QWidget>
#include <functional>

namespace quorvi {

class AnimationController;
class ThrottleButton;

// A collapsible section: a 50-high header (title left, trailing right) behind a 300 ms throttle,
// and its children below while open. The children appear at once on opening and go when the
// 200 ms closing run ends. Its state is kept per route, under `storageKey`, so a rebuilt tile
// on the same page opens as it was.
class MExpansionTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    struct Options {
        QWidget *title = nullptr;
        QWidget *trailing = nullptr;
        QList<QWidget *> children;
        QMargins childrenPadding;
        bool initiallyExpanded = false;
        std::function<void(bool)> onExpansionChanged;
        QString storageKey;
    };
    explicit MExpansionTile(Options options, QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    // Whether the children are shown now.
    bool childrenShown() const;
    ThrottleButton *header() const { return m_header; }

private:
    void handleTap();
    QVariantHash *pageStorage() const;
    QString storageKey() const;

    Options m_options;
    AnimationController *m_controller;
    ThrottleButton *m_header;
    QWidget *m_body;
    bool m_isExpanded = false;
};

} // namespace quorvi
