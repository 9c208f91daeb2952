// The member picker over 5,000 stored friends (names in mixed scripts) and the forward dialog over
// 5,000 conversations:
//   member_open_ms       from asking for the picker (group creation) to its painted list in letter order;
//   member_search_ms     the slowest keystroke of a search typed letter by letter, from the text's
//                        change to the painted results;
//   member_max_frame_ms  the slowest frame while scrolling through every friend, half a row a frame;
//   forward_open_ms      from asking for the forward dialog to its painted list of conversations;
//   forward_max_frame_ms the slowest frame while scrolling through every conversation.
// The names are kept as the member picker's open_ms and search_ms, the forward dialog's
// open_ms and the worse of both lists' max_frame_ms.
#include "bench_main.h"
#include "quiet_desktop.h"

#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "engine/screen_controllers.h"
#include "features/chat/forward/pc_forward_page.h"
#include "features/groups/select_member/pc_select_member_controller.h"
#include "features/groups/select_member/pc_select_member_page.h"
#include "im_widgets/picker_widgets.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "util/detached.h"
#include "util/pinyin.h"
#include "util/settings.h"

#include <QApplication>
#include <functional>
#include <QElapsedTimer>
#include <QScrollBar>

namespace {

constexpr int kCount = 5000;
constexpr int kStepPx = quorvi::PickerListView::kRowHeight / 2;

void pump() { QApplication::processEvents(); }

// Pumps until `ready`; a picker that never gets there fails the run instead of holding it.
bool pumpUntil(benchmark::State &state, const char *what, const std::function<bool()> &ready)
{
    QElapsedTimer waited;
    waited.start();
    while (!ready()) {
        if (waited.elapsed() > 60'000) {
            state.SkipWithError(what);
            return false;
        }
        pump();
    }
    return true;
}

QString mixedName(int i)
{
    static const QStringList latin{QStringLiteral("Anna"), QStringLiteral("bruno"), QStringLiteral("Clara"), QStringLiteral("david"),
                                   QStringLiteral("Émile"), QStringLiteral("Zoe")};
    static const QStringList chinese{QStringLiteral("张伟"), QStringLiteral("王芳"), QStringLiteral("李娜"), QStringLiteral("刘洋")};
    static const QStringList cyrillic{QStringLiteral("Иван"), QStringLiteral("Мария"), QStringLiteral("Пётр")};
    static const QStringList vietnamese{QStringLiteral("Nguyễn Văn An"), QStringLiteral("Trần Thị Bích"), QStringLiteral("Lê Hoàng")};
    switch (i % 4) {
    case 0: return latin.at(i % latin.size()) + QStringLiteral(" %1").arg(i);
    case 1: return chinese.at(i % chinese.size()) + QString::number(i);
    case 2: return cyrillic.at(i % cyrillic.size()) + QStringLiteral(" %1").arg(i);
    default: return vietnamese.at(i % vietnamese.size()) + QStringLiteral(" %1").arg(i);
    }
}

QList<fendal::UserModel> makeFriends()
{
    QList<fendal::UserModel> users;
    for (int i = 0; i < kCount; ++i) {
        fendal::UserModel u;
        u.userId = 500000 + i;
        u.userUUid = QStringLiteral("friend-%1").arg(i);
        u.randomNo = QString::number(700000 + i);
        u.friendType = 1;
        u.channel = QStringLiteral("ch-friend-%1").arg(i);
        u.nickName = mixedName(i);
        if (i % 7 == 0)
            u.remark = QStringLiteral("备注 %1").arg(i);
        users << u;
    }
    return users;
}

// The conversation list as the shell sees it: 5,000 rows.
class BenchConversations : public quorvi::ConversationListController {
public:
    void switchAccount() override {}
    QList<fendal::ConversationModel> conversationRows() const override { return rows; }
    QList<fendal::ConversationModel> rows;
};

std::unique_ptr<quorvi::MainWindowApp> signedInOwner()
{
    auto owner = std::make_unique<quorvi::MainWindowApp>(
        quorvi::MainWindowApp::Options{.desktop = std::make_unique<bench::QuietDesktop>()});
    // Realtime keys of its own (never used on a network): a later owner in the same process sets
    // its link up.
    owner->fendalManager().setMain(testkit::signedInInstance(
        {.userId = 1001, .uuid = QStringLiteral("bench-uuid"), .token = QStringLiteral("t"), .nickName = QStringLiteral("Bench")},
        {.pubNubConfig = fendal::PubNubConfig{QStringLiteral("pub-c-bench"), QStringLiteral("sub-c-bench"),
                                              QStringLiteral("0123456789abcdef")}}));
    owner->window()->resize(1199, 857);
    owner->window()->show();
    pump();
    return owner;
}

// The slowest frame of scrolling `list` from top to bottom, half a row a frame.
double scrollWorst(quorvi::PickerListView *list)
{
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = list->verticalScrollBar();
    double worst = 0;
    for (int y = kStepPx; y <= bar->maximum() + kStepPx; y += kStepPx) {
        QElapsedTimer step;
        step.start();
        bar->setValue(y);
        pump();
        list->viewport()->render(&frame);
        worst = std::max(worst, step.nsecsElapsed() / 1e6);
    }
    return worst;
}

void BM_MemberPicker(benchmark::State &state)
{
    (void)fendal::pinyinOf(QStringLiteral("张"));
    double open = 0, search = 0, worst = 0;
    for (auto _ : state) {
        std::unique_ptr<quorvi::MainWindowApp> owner = signedInOwner();
        testkit::await(owner->fendalManager().main()->stores().userDatabase().saveFriends(makeFriends()));
        auto *tool = owner->engine().registry().find<quorvi::MemberPickerController>();

        QElapsedTimer timer;
        timer.start();
        auto picking = [](quorvi::MemberPickerController *tool) -> QCoro::Task<> {
            auto shown = tool->show(quorvi::PcSelectMemberType::createGroup);
            co_await std::move(shown);
        };
        fendal::runDetached(picking(tool), tool, QStringLiteral("bench picker"));
        quorvi::PcSelectMemberPage *page = nullptr;
        quorvi::PcSelectMemberController *controller = nullptr;
        // Every friend listed (in letter order, without letter rows).
        if (!pumpUntil(state, "the member picker never listed every friend", [&] {
                page = owner->window()->findChild<quorvi::PcSelectMemberPage *>();
                controller = owner->engine().registry().find<quorvi::PcSelectMemberController>();
                return page && controller && controller->state.allUsers.size() == kCount
                       && page->list()->rows().size() == kCount;
            }))
            break;
        QImage frame(page->list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        page->list()->viewport()->render(&frame);
        open = std::max(open, timer.nsecsElapsed() / 1e6);

        // A search typed letter by letter.
        const QString typed = QStringLiteral("anna 1");
        for (int i = 1; i <= typed.size(); ++i) {
            QElapsedTimer key;
            key.start();
            controller->state.searchController.setText(typed.left(i));
            page->list()->viewport()->render(&frame);
            search = std::max(search, key.nsecsElapsed() / 1e6);
        }
        controller->state.searchController.setText(QString());
        pump();
        worst = std::max(worst, scrollWorst(page->list()));
        controller->onCancel();
        pump();
    }
    state.counters["open_ms"] = open;
    state.counters["search_ms"] = search;
    state.counters["max_frame_ms"] = worst;
}
BENCHMARK(BM_MemberPicker)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ForwardPicker(benchmark::State &state)
{
    double open = 0, worst = 0;
    for (auto _ : state) {
        std::unique_ptr<quorvi::MainWindowApp> owner = signedInOwner();
        auto made = std::make_unique<BenchConversations>();
        for (int i = 0; i < kCount; ++i) {
            fendal::ConversationModel row(i % 3 ? QStringLiteral("ch-%1").arg(i) : QStringLiteral("g%1").arg(80000 + i));
            row.name = mixedName(i);
            row.fromId = i % 3 ? QStringLiteral("peer-%1").arg(i) : QString::number(80000 + i);
            made->rows << row;
        }
        owner->engine().registry().put<quorvi::ConversationListController>(std::move(made));
        const fendal::MessageModelPtr message = fendal::MessageModel::create(
            QStringLiteral("m"), fendal::MessageFields{.channel = QStringLiteral("ch-1"), .text = QStringLiteral("hello"), .type = 1});

        QElapsedTimer timer;
        timer.start();
        owner->engine().registry().find<quorvi::ForwardPageController>()->showForwardPage({message});
        quorvi::PcForwardPage *page = nullptr;
        if (!pumpUntil(state, "the forward dialog never listed every conversation", [&] {
                page = owner->window()->findChild<quorvi::PcForwardPage *>();
                return page && page->list()->rows().size() == kCount;
            }))
            break;
        QImage frame(page->list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        page->list()->viewport()->render(&frame);
        open = std::max(open, timer.nsecsElapsed() / 1e6);
        worst = std::max(worst, scrollWorst(page->list()));
        page->cancelButton()->tapTarget()->onTap();
        pump();
    }
    state.counters["open_ms"] = open;
    state.counters["max_frame_ms"] = worst;
}
BENCHMARK(BM_ForwardPicker)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The realtime link a second owner starts stays on this machine (nothing listens there).
    fendal::Settings::current().pubnubOrigin = QStringLiteral("127.0.0.1:9");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
