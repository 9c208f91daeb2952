/*
 * Builds the left side of the contacts tab and switches its views by one shared value, the left
 * pane type of the ContactPanesController in the window's registry. PcContactLeftPane chooses
 * between the add-friend view and a PcContactPage; the page then chooses between list and results,
 * and its head shows or hides "cancel". Control runs in a circle: a tap in the head only sets the
 * type, and the subscriptions bring the widgets in line. Typed text goes to the shared
 * ConversationSearchController. The page registers its contact controller before it builds the
 * list, which takes it by reference.
 */
#include "features/contacts/pc_contact_page.h"

#include "engine/controller_registry.h"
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
        // The margins and the icon fill the fixed size exactly: 6 + 18 + 6 = 30.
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
        // The pen is 1 wide and centred on the outline, so the half-pixel inset keeps the whole
        // ring inside the widget: from 0.5 to 29.5 across a width of 30.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Both lookups are made anew at each use and may give null; the callers check for it, so the views
// also stand without these controllers.
ContactPanesController *panesOf(WindowContext &window) { return window.registry().find<ContactPanesController>(); }
ConversationSearchController *searchOf(WindowContext &window) { return window.registry().find<ConversationSearchController>(); }

} // namespace

// ---- search head ----

PcContactSearchHead::PcContactSearchHead(WindowContext &window, TextEditingController *input, QWidget *parent)
    : QWidget(parent), m_window(window), m_input(input ? input : &m_ownInput)
{
    // Without a caller's input the head types into m_ownInput, which must stay declared before
    // m_input so that it exists when its address is taken.
    setObjectName(QStringLiteral("PcContactSearchHead"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 8);
    row->setSpacing(8);
    m_field = new PcSearchField(*m_input, nullptr, this);
    row->addWidget(m_field, 1);
    m_cancelLabel = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 13), this, Qt::AlignCenter);
    // Cancel sets the pane type back to the list and empties the shared search by its own call,
    // not leaving that to the field's change callback.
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
    // Unlike cancel, this leaves the pane type alone, so the user stays in search mode with an
    // empty search.
    m_field->onClear = [this] {
        search(QString());
        if (m_input)
            m_input->clear();
    };
    // The clear button follows the shared text, not the field's, so it also reacts when the search
    // is changed from elsewhere.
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
    // The two buttons answer to different things: in search mode with no text yet, cancel shows
    // and clear does not. Without the controllers both stay hidden.
    m_cancel->setVisible(panes && panes->leftTypeValue().value() == ContactPageLeftType::search);
    auto *shared = searchOf(m_window);
    m_field->setClearVisible(shared && !shared->currentSearchText().value().isEmpty());
}

// The head does not follow the language itself; the page calls this from its own retranslate.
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
    // An empty function must not be called, as std::function would throw. No function and a null
    // result both end in an empty view held open by a stretch.
    m_content = results ? results(this) : nullptr;
    if (m_content)
        layout->addWidget(m_content);
    else
        layout->addStretch(1);
}

// ---- page ----

PcContactPage::PcContactPage(WindowContext &window, const ContactPageParts &parts, QWidget *parent)
    : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("PcContactPage"));
    ControllerRegistry &registry = window.registry();
    // The registry owns the controller; the page keeps only a guarded pointer, which turns null
    // when the controller is deleted.
    PcContactController &controller = *registry.put<PcContactController>(
        std::make_unique<PcContactController>(parts.pages, parts.desktop, parts.chats));
    // A lookup of ContactListController is answered with the list link of the registered
    // PcContactController, so no second object has to be registered.
    registry.alias<ContactListController, PcContactController>(
        [](PcContactController &registered) { return &registered.listLink(); });
    m_controller = &controller;
    const ContactSearchParts &search = parts.search;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleBar = new QWidget(this);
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
        // The task runs detached with the controller as its context, not the page. After
        // releaseController the pointer may be null while the page still awaits deletion; a press
        // then does nothing.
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
    // List and results are both built now and kept in the stack, so entering and leaving search
    // mode rebuilds neither.
    m_list = new PcContactList(window, controller, m_stack);
    m_results = new PcContactSearchResultView(search.results, m_stack);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_results);
    column->addWidget(m_stack, 1);

    // The subscriptions come last because their callbacks use the widgets made above.
    if (auto *panes = panesOf(window))
        panes->leftTypeValue().subscribe(this, [this](const ContactPageLeftType &) { followMode(); });
    followMode();
    window.translations().follow(this, [this] { retranslate(); });
}

PcContactPage::~PcContactPage() { releaseController(); }

PcContactController *PcContactPage::controller() const { return m_controller; }

void PcContactPage::releaseController()
{
    // Can run twice for one page: from the left pane at the switch and again from the destructor.
    // The second run finds a null pointer or a registry that no longer holds this controller, and
    // does nothing.
    ControllerRegistry &registry = m_window.registry();
    // A newer page's controller stays.
    if (m_controller && registry.find<PcContactController>() == m_controller)
        registry.remove<PcContactController>();
}

void PcContactPage::followMode()
{
    auto *panes = panesOf(m_window);
    // Any other type, or no panes controller at all, counts as the list.
    const bool searching = panes && panes->leftTypeValue().value() == ContactPageLeftType::search;
    m_add->setVisible(!searching);
    // The cast gives both branches of the conditional one common pointer type.
    m_stack->setCurrentWidget(searching ? static_cast<QWidget *>(m_results) : m_list);
}

void PcContactPage::retranslate()
{
    m_title->setText(m_window.translations().tr(QStringLiteral("Address Book")));
    m_head->retranslate();
    m_list->retranslate();
}

// ---- the left pane ----

PcContactLeftPane::PcContactLeftPane(WindowContext &window, ContactPageParts parts, QWidget *parent)
    : QWidget(parent), m_window(window), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("PcContactLeftPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (auto *panes = panesOf(window))
        panes->leftTypeValue().subscribe(this, [this](const ContactPageLeftType &) { followType(); });
    // Makes the first view. followType changes nothing when the right view already stands, so a
    // repeated call is harmless.
    followType();
}

PcContactPage *PcContactLeftPane::contactPage() const { return m_page; }

PcAddFriendView *PcContactLeftPane::addFriendView() const { return m_addFriend; }

void PcContactLeftPane::dispose(QWidget *shown)
{
    // Taken out of the layout before the successor is added, since the old widget lives on until
    // the event loop deletes it.
    layout()->removeWidget(shown);
    shown->hide();
    shown->deleteLater();
}

void PcContactLeftPane::followType()
{
    auto *panes = panesOf(m_window);
    // Contact and search both count as "not adding", so going from one to the other keeps the same
    // page, which switches inside itself. Going contact, addFriend, contact makes a page, replaces
    // it with the add-friend view, then makes a second page.
    const bool adding = panes && panes->leftTypeValue().value() == ContactPageLeftType::addFriend;
    if (adding && !m_addFriend) {
        if (m_page) {
            // Its controller goes now: the shell finds no contact list while the search is shown.
            m_page->releaseController();
            dispose(m_page);
            // Deletion is deferred, so the QPointer would not be null yet. Left set, it would make
            // a quick return to the contacts find a page and build none.
            m_page = nullptr;
        }
        m_addFriend = new PcAddFriendView(m_parts.pages, this);
        layout()->addWidget(m_addFriend);
    } else if (!adding && !m_page) {
        if (m_addFriend) {
            dispose(m_addFriend);
            m_addFriend = nullptr;
        }
        // The page gets m_parts by const reference and the pane keeps them, as each later page is
        // built from the same parts.
        m_page = new PcContactPage(m_window, m_parts, this);
        layout()->addWidget(m_page);
    }
}

} // namespace quorvi
