/*
 * Connects a search field to the shared ChatSearchController: typed text starts a detached search,
 * and the controller's searchText in turn decides whether the clear button shows. The input text
 * and focus belong to the controller, so it has to exist when the widget is built; the later
 * callbacks check that it still does.
 */
#include "features/conversations/search/pc_chat_search_widget.h"

#include "engine/window_context.h"
#include "features/conversations/search/chat_search_controller.h"
#include "i18n/translations.h"
#include "im_widgets/pc_search_field.h"
#include "util/detached.h"

#include <QVBoxLayout>

namespace quorvi {

PcChatSearchWidget::PcChatSearchWidget(WindowContext &window, ChatSearchController &controller, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcChatSearchWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new PcSearchField(controller.chatSearchInput, &controller.searchFocus, this);
    layout->addWidget(m_field);
    setFixedHeight(PcSearchField::kHeight);

    m_field->onChanged = [this](const QString &text) {
        if (m_controller)
            fendal::runDetached(m_controller->searchValueChanged(text), m_controller, QStringLiteral("searchValueChanged"));
    };
    m_field->onClear = [this] {
        if (!m_controller)
            return;
        // The empty text takes the controller's clearing path, which also outdates a search still
        // running.
        fendal::runDetached(m_controller->searchValueChanged(QString()), m_controller, QStringLiteral("searchValueChanged"));
        m_controller->chatSearchInput.clear();
    };
    controller.searchText.subscribe(this, [this](const QString &text) { m_field->setClearVisible(!text.isEmpty()); });
    // Reads the present value as well, so a field built while results are shown starts with its
    // clear button visible.
    m_field->setClearVisible(!controller.searchText.value().isEmpty());
    window.translations().follow(this, [this] { retranslate(); });
}

void PcChatSearchWidget::retranslate() { m_field->setHint(m_window.translations().tr(QStringLiteral("search"))); }

} // namespace quorvi
