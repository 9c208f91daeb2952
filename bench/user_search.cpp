// Searching the friends of the user store by keyword: 10,000 stored friends (and 2,000 other users),
// one search per iteration, from the event loop through the store's thread and back to models.
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace fendal;

std::unique_ptr<Fendal> g_fendal;

UserDatabase &users()
{
    return g_fendal->stores().userDatabase();
}

QCoro::Task<> fill()
{
    static const QStringList family{QStringLiteral("张"), QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("Иван"),
                                    QStringLiteral("Nguyễn"), QStringLiteral("Smith"), QStringLiteral("García"), QStringLiteral("陈")};
    QList<UserModel> page;
    for (int i = 0; i < 12000; ++i) {
        UserModel u;
        u.userId = 100000 + i;
        u.userUUid = QStringLiteral("uuid-%1").arg(i);
        u.randomNo = QString::number(5000000 + i);
        u.nickName = family.at(i % family.size()) + QStringLiteral(" user %1").arg(i);
        if (i % 3 == 0)
            u.remark = QStringLiteral("Colleague %1 from team %2").arg(i).arg(i % 50);
        u.avatar = QStringLiteral("https://cdn.example.com/avatar/%1.png").arg(i);
        u.friendType = i < 10000 ? 1 : 0;
        page << u;
        if (page.size() == 100) {
            co_await users().saveFriends(page);
            page.clear();
        }
    }
}

// Keywords: Latin matching about one friend in a hundred, a Han character matching one in eight,
// Cyrillic in other case than stored, and one matching nobody.
const QStringList kKeywords{QStringLiteral("TEAM 7"), QStringLiteral("王"), QStringLiteral("иван user 99"),
                            QStringLiteral("nobody")};

void BM_SearchFriendsByKeyword(benchmark::State &state)
{
    const QString keyword = kKeywords.at(state.range(0));
    qsizetype found = 0;
    for (auto _ : state)
        found = testkit::await(users().searchFriendsByKeyword(keyword)).size();
    state.SetLabel(QStringLiteral("%1 found").arg(found).toStdString());
}
BENCHMARK(BM_SearchFriendsByKeyword)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            g_fendal = testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
            g_fendal->user().loginUser().setUserId(4242);
            testkit::await(fill());
        },
        [] {
            g_fendal->stores().closeAll();
            g_fendal.reset();
        });
}
