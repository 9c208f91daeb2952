#include "features/contacts/pc_contact_page.h"

#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/contacts/add_friend/pc_add_friend_view.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/pc_contact_list.h"
#include "i18n/translations.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The round glass button behind the add icon.
class RoundIconButton : public QWidget {
public:
    explicit RoundIconButton(const QString &icon, QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(30, 30);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(IconUtils::assetsSFIcon(icon, {.color = QColor(Qt::white), .height = 18, .width = 18}));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::white(0.25), 1));
        p.setBrush(AppColors::white(0.12));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

ContactPanesController *panesOf(WindowContext &window) { return window.registry().find<ContactPanesController>(); }
ConversationSearchController *searchOf(WindowContext &window) { return window.registry().find<ConversationSearchController>(); }

} // namespace

// ---- search head ----

PcContactSearchHead::PcContactSearchHead(WindowContext &window, TextEditingController *input, QWidget *parent)
    : QWidget(parent), m_window(window), m_input(input ? input : &m_ownInput)
{
    setObjectName(QStringLiteral("PcContactSearchHead"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 8);
    row->setSpacing(8);
    m_field = new PcSearchField(*m_input, nullptr, this);
    row->addWidget(m_field, 1);
    m_cancelLabel = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 13), this, Qt::AlignCenter);
    m_cancel = new ThrottleButton(m_cancelLabel, [this] {
        if (auto *panes = panesOf(m_window))
            panes->showLeftByType(ContactPageLeftType::contact);
        search(QString());
        if (m_input)
            m_input->clear();
    });
    m_cancel->setObjectName(QStringLiteral("contactSearchCancel"));
    row->addWidget(m_cancel);

    // Every change searches at once.
    m_field->onChanged = [this](const QString &text) { search(text); };
    m_field->onTap = [this] {
        if (auto *panes = panesOf(m_window))
            panes->showLeftByType(ContactPageLeftType::search);
    };
    m_field->onClear = [this] {
        search(QString());
        if (m_input)
            m_input->clear();
    };
    if (auto *shared = searchOf(window))
        shared->currentSearchText().subscribe(this, [this](const QString &text) { m_field->setClearVisible(!text.isEmpty()); });
    if (auto *panes = panesOf(window))
        panes->leftTypeValue().subscribe(this, [this](const ContactPageLeftType &) { followMode(); });
    followMode();
    retranslate();
}

void PcContactSearchHead::search(const QString &text)
{
    if (auto *shared = searchOf(m_window))
        shared->searchValueChanged(text);
}

void PcContactSearchHead::followMode()
{
    auto *panes = panesOf(m_window);
    m_cancel->setVisible(panes && panes->leftTypeValue().value() == ContactPageLeftType::search);
    auto *shared = searchOf(m_window);
    m_field->setClearVisible(shared && !shared->currentSearchText().value().isEmpty());
}

void PcContactSearchHead::retranslate()
{
    const Translations &t = m_window.translations();
    m_field->setHint(t.tr(QStringLiteral("search")));
    m_cancelLabel->setText(t.tr(QStringLiteral("cancel")));
}

// ---- results ----

PcContactSearchResultView::PcContactSearchResultView(const std::function<QWidget *(QWidget *)> &results, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PcContactSearchResultView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = results ? results(this) : nullptr;
    if (m_content)
        layout->addWidget(m_content);
    else
        layout->addStretch(1);
}

// ---- page ----

PcContactPage::PcContactPage(WindowContext &window, PcContactController &controller, const ContactSearchParts &search,
                             QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcContactPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleBar = m_titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("contactTitleBar"));
    titleBar->setFixedHeight(60);
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(18, 0, 14, 0);
    // The title stays centred: a spacer as wide as the button balances it.
    auto *balance = new QWidget(titleBar);
    balance->setFixedSize(30, 30);
    titleRow->addWidget(balance);
    m_title = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 18, IMFontWeight::semiBold), titleBar, Qt::AlignCenter);
    titleRow->addWidget(m_title, 1);
    m_add = new ThrottleButton(new RoundIconButton(QStringLiteral("add_contact_new")), [this] {
        if (m_controller)
            fendal::runDetached(m_controller->addFriends(), m_controller, QStringLiteral("PcContactController::addFriends"));
    });
    m_add->setObjectName(QStringLiteral("addContact"));
    // Hidden in search mode, it keeps its place so the title stays where it was.
    QSizePolicy keep = m_add->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_add->setSizePolicy(keep);
    titleRow->addWidget(m_add);
    column->addWidget(titleBar);

    m_head = new PcContactSearchHead(window, search.input, this);
    column->addWidget(m_head);

    m_stack = new QStackedWidget(this);
    m_list = new PcContactList(window, controller, m_stack);
    m_results = new PcContactSearchResultView(search.results, m_stack);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_results);
    column->addWidget(m_stack, 1);

    if (auto *panes = panesOf(window))
        panes->leftTypeValue().subscribe(this, [this](const ContactPageLeftType &) { followMode(); });
    followMode();
    window.translations().follow(this, [this] { retranslate(); });
}

PcAddFriendView *PcContactPage::addFriendView() const { return m_addFriend; }

void PcContactPage::followMode()
{
    auto *panes = panesOf(m_window);
    const ContactPageLeftType type = panes ? panes->leftTypeValue().value() : ContactPageLeftType::contact;
    const bool searching = type == ContactPageLeftType::search;
    const bool adding = type == ContactPageLeftType::addFriend;
    if (adding && !m_addFriend && m_controller) {
        m_addFriend = new PcAddFriendView(m_controller->pageContext(), m_stack);
        m_stack->addWidget(m_addFriend);
    } else if (!adding && m_addFriend) {
        // Deleted later: leaving comes from the search's own "cancel".
        m_stack->removeWidget(m_addFriend);
        m_addFriend->hide();
        m_addFriend->deleteLater();
        m_addFriend = nullptr;
    }
    m_titleBar->setVisible(!adding);
    m_head->setVisible(!adding);
    m_add->setVisible(!searching);
    if (adding && m_addFriend)
        m_stack->setCurrentWidget(m_addFriend);
    else
        m_stack->setCurrentWidget(searching ? static_cast<QWidget *>(m_results) : m_list);
}

void PcContactPage::retranslate()
{
    m_title->setText(m_window.translations().tr(QStringLiteral("Address Book")));
    m_head->retranslate();
    m_list->retranslate();
}

} // namespace quorvi
