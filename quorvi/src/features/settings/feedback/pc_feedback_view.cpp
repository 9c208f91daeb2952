/*
 * Settings page for describing a problem and sending it. The typed text and the submit permission
 * live in FeedbackController, which the view finds through the settings pages and route; the view
 * only draws them. A change of canSubmit redraws the button, a tap goes to uploadLogFile, and a
 * language change replaces both the field and the button. The two boxes made in the constructor
 * stay for the life of the page, so each rebuild swaps one child inside its box and leaves the
 * rest of the layout alone.
 */
#include "features/settings/feedback/pc_feedback_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/settings/feedback/feedback_controller.h"
#include "features/settings/version/pc_version_view.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/net_status_widgets.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvi {

namespace {

QVBoxLayout *feedbackColumn(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

PCFeedbackView::PCFeedbackView(WindowContext &window, SettingsContext settings, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCFeedbackView"));
    // The result is not used; the call throws when the settings tab has registered no controller,
    // so the page cannot be built without one.
    MeController::of(window.registry());
    m_controller = &FeedbackController::of(settings.pages, settings.route);

    auto *layout = feedbackColumn(this);
    m_bar = settingsPageBar(translate(QStringLiteral("nav_suggest")), false, this);
    layout->addWidget(m_bar);
    if (settings.services.network)
        layout->addWidget(new PubnubNetStatusAniViewOld(*settings.services.network, window.translations(), 0, this));
    // This stretch and the one after the button share the spare height equally, which keeps the
    // field and button centred below the bar.
    layout->addStretch(1);
    m_fieldBox = new QWidget(this);
    auto *fieldColumn = feedbackColumn(m_fieldBox);
    fieldColumn->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(m_fieldBox);
    layout->addSpacing(30);
    m_buttonBox = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(m_buttonBox);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_buttonBox);
    layout->addStretch(1);

    // Only the button depends on canSubmit. The field must not be rebuilt here, or typing the
    // first character would destroy the field being typed in.
    m_controller->canSubmit.subscribe(this, [this](const bool &) { rebuildButton(); });
    rebuildField();
    rebuildButton();
}

void PCFeedbackView::rebuildField()
{
    if (!m_controller)
        return;
    // Null on the first call, where delete does nothing. The new field is bound to the same
    // contentController, so the text is not held by the widget deleted here.
    delete m_field;
    CommonFormField::Params params;
    params.controller = &m_controller->contentController;
    params.keyboardType = TextInputType::text;
    params.length = FeedbackController::kMaxLength;
    params.maxLines = 10;
    params.textStyle = IMTextStyle::textStyle(Qt::white, 15, 500);
    params.hintText = translate(QStringLiteral("input_issue_desc"));
    params.hintStyle = IMTextStyle::textStyle(AppColors::white(0.6), 15, 400);
    params.fillColor = AppColors::white(0.12);
    params.radius = 16;
    params.leftPadding = 16;
    params.topPadding = 14;
    m_field = new CommonFormField(params, m_fieldBox);
    m_field->setObjectName(QStringLiteral("feedbackField"));
    m_field->setFixedHeight(kFieldHeight);
    m_fieldBox->layout()->addWidget(m_field);
}

void PCFeedbackView::rebuildButton()
{
    if (!m_controller)
        return;
    delete m_submit;
    const bool active = m_controller->canSubmit.value();
    MyLiquidButton::Options options;
    options.width = 200;
    options.height = 48;
    // The active state changes the colours only; a tap reaches _onSubmit in both states, so any
    // refusal of empty text has to come from the controller.
    options.enabled = true;
    options.backgroundColor = active ? QColor(Qt::white) : AppColors::white(0.15);
    options.textColor = active ? QColor(Qt::black) : AppColors::white(0.7);
    options.fontSize = 16;
    m_submit = new MyLiquidButton(translate(QStringLiteral("submit")), [this] { _onSubmit(); }, options, m_buttonBox);
    m_submit->setObjectName(QStringLiteral("feedbackSubmit"));
    m_buttonBox->layout()->addWidget(m_submit);
}

void PCFeedbackView::_onSubmit()
{
    if (m_controller)
        m_controller->uploadLogFile();
}

void PCFeedbackView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("nav_suggest")));
    rebuildField();
    rebuildButton();
}

} // namespace quorvi
