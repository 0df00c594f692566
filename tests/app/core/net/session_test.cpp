/*
 * Tests sign-in against the fake service: how a user record is shown, how Session gains, keeps and
 * loses its user, and how a QR ticket moves from loading to signed in. The user, the client's
 * cookie and the stored cookie have to change together, so many tests look at more than one of
 * them. Calls finish through callbacks; the tests wait for a condition and then read the state.
 * The QR tests act as the phone by changing a ticket's status on the fake while the client's long
 * poll is open.
 */
#include "tests/app/core/net/net_test_support.h"

#include "app/core/net/qr_login_ticket.h"
#include "app/core/net/session.h"

#include <QSignalSpy>

namespace zrv::cloud::test {
namespace {

TEST(User, NameAndInitialTable)
{
    struct Case {
        const char* name;
        Json record;
        const char* expected_name;
        const char* expected_initial;
    } cases[] = {
        { "NamedKeptUntrimmed", { { "name", "bob  " }, { "email", "b@x" } }, "bob  ", "B" },
        { "BlankNameFallsBackToMail", { { "name", "   " }, { "email", "ann@example.com" } }, "ann",
            "A" },
        { "MailWithoutAt", { { "email", "ann" } }, "ann", "A" },
        { "Nothing", Json::object(), "", "?" },
        { "NameNotText", { { "name", 5 }, { "email", "zed@x" } }, "zed", "Z" },
        { "ChineseName", { { "name", "张三" } }, "张三", "张" },
        { "AstralFirstCodePoint", { { "name", "\xF0\x9F\x98\x80x" } }, "\xF0\x9F\x98\x80x",
            "\xF0\x9F\x98\x80" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        User user(c.record);
        EXPECT_EQ(user.name(), QString::fromUtf8(c.expected_name));
        EXPECT_EQ(user.initial(), QString::fromUtf8(c.expected_initial));
    }
    // An id that is not text reads as empty instead of being turned into "7".
    EXPECT_EQ(User(Json { { "id", 7 } }).id(), QString());
    EXPECT_EQ(User(Json { { "id", "u1" } }).id(), QStringLiteral("u1"));
}

// Adds a session and one known account to the network fixture. The session refers to the client,
// so it is created after the base SetUp has made one, and as a derived member it is destroyed
// before it.
class SessionTest : public NetTest {
public:
    void SetUp() override
    {
        NetTest::SetUp();
        session = std::make_unique<Session>(*api);
        fake.add_user(
            QStringLiteral("ann@example.com"), QStringLiteral("password1"), QStringLiteral("Ann"));
    }

    // Runs one login to its end. On a time-out the wait records the failure and the caller gets an
    // error with status -1.
    ApiVoid login(const QString& email, const QString& password)
    {
        std::optional<ApiVoid> out;
        session->login(email, password, nullptr, [&](ApiVoid r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out ? std::move(*out) : ApiVoid(ApiError { -1, {}, {} });
    }

    void load()
    {
        bool done = false;
        session->load([&] { done = true; });
        ASSERT_TRUE(wait_until([&] { return done; }));
    }

    std::unique_ptr<Session> session;
};

// Only the mail is trimmed. The password goes out as typed, so " password1" is a different
// password and is refused; that failure must leave no user and emit no change.
TEST_F(SessionTest, LoginSendsTrimmedMailAndKeepsTheUser)
{
    QSignalSpy changed(session.get(), &Session::changed);
    ASSERT_TRUE(
        login(QStringLiteral("  ann@example.com "), QStringLiteral(" password1")).is_error());
    EXPECT_EQ(fake.requests().back().json()["email"], "ann@example.com");
    EXPECT_EQ(fake.requests().back().json()["password"], " password1");
    EXPECT_FALSE(session->user());
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(login(QStringLiteral(" ann@example.com "), QStringLiteral("password1")).is_ok());
    ASSERT_TRUE(session->user());
    EXPECT_EQ(session->user()->name(), QStringLiteral("Ann"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(api->cookie().isEmpty());
}

// The status and the service's own wording must reach the caller unaltered.
TEST_F(SessionTest, FailedLoginCarriesTheServiceText)
{
    auto result = login(QStringLiteral("ann@example.com"), QStringLiteral("wrong"));
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().status, 400);
    EXPECT_EQ(result.error().message, QStringLiteral("邮箱或密码不对"));
}

// The last request seen is still the registration, so the user comes from its own answer and not
// from a login call sent after it.
TEST_F(SessionTest, RegisterTrimsNameAndSignsIn)
{
    std::optional<ApiVoid> out;
    session->register_account(QStringLiteral(" new@example.com"), QStringLiteral("  Neo "),
        QStringLiteral("12345678"), nullptr, [&](ApiVoid r) { out.emplace(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return out.has_value(); }));
    ASSERT_TRUE(out->is_ok());
    const Json sent = fake.requests().back().json();
    EXPECT_EQ(sent,
        (Json { { "email", "new@example.com" }, { "name", "Neo" }, { "password", "12345678" } }));
    EXPECT_EQ(session->user()->name(), QStringLiteral("Neo"));
}

// One starting situation for Session::load and whether a user is expected afterwards. The script
// runs after the optional login and prepares the fake or the session; it is a plain function
// pointer, so its lambdas cannot capture and get the fixture as an argument.
struct LoadCase {
    const char* name;
    bool signed_in_before;
    void (*script)(SessionTest&);
    bool user_after;
};

class SessionLoad : public SessionTest, public ::testing::WithParamInterface<LoadCase> { };

TEST_P(SessionLoad, DecidesWhetherTheUserSurvives)
{
    const LoadCase& c = GetParam();
    if (c.signed_in_before) {
        ASSERT_TRUE(login(QStringLiteral("ann@example.com"), QStringLiteral("password1")).is_ok());
    }
    c.script(*this);
    // Created after the login and the script, so their signals are not counted. The load itself
    // must emit exactly one change, even when the user stays the same.
    QSignalSpy changed(session.get(), &Session::changed);
    load();
    EXPECT_TRUE(session->loaded());
    EXPECT_EQ(session->user().has_value(), c.user_after);
    EXPECT_EQ(changed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionLoad,
    ::testing::Values(LoadCase { "NoCookie", false, [](SessionTest&) {}, false },
        LoadCase { "ValidCookie", false,
            [](SessionTest& t) {
                // This login leaves the client with a cookie the fake accepts, so the check that
                // load makes can succeed.
                ASSERT_TRUE(t.login(QStringLiteral("ann@example.com"), QStringLiteral("password1"))
                                .is_ok());
                t.session->set_user(Json::array()); // not an object: ignored
            },
            true },
        LoadCase { "RejectedCookie", true, [](SessionTest& t) { t.fake.drop_sessions(); }, false },
        LoadCase { "Unreachable", true,
            [](SessionTest& t) {
                // The connection is cut before any response head, so there is no verdict on the
                // cookie and the user must stay.
                t.fake.on(
                    "GET", QStringLiteral("/api/auth/me"), [](const cloud_test::FakeRequest&) {
                        FakeResponse cut;
                        cut.cut = FakeResponse::Cut::BeforeHead;
                        return cut;
                    });
            },
            true },
        // An answer nested too deep to read counts as no answer: whoever was signed in stays.
        LoadCase { "DeeplyNestedAnswer", true,
            [](SessionTest& t) {
                // The brackets balance, so it is the depth alone that makes this answer
                // unreadable.
                const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
                t.fake.queue("GET", QStringLiteral("/api/auth/me"),
                    FakeResponse::text(200, "{\"user\":" + deep + "}"));
            },
            true },
        LoadCase { "AnswerWithoutUserObject", true,
            [](SessionTest& t) {
                // Unlike the two cases above, this answer can be read and holds no user object, so
                // it does count as a verdict and the user goes.
                t.fake.queue(
                    "GET", QStringLiteral("/api/auth/me"), FakeResponse::json({ { "user", "x" } }));
            },
            false }),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, RejectedCheckDropsTheStoredCookie)
{
    ASSERT_TRUE(login(QStringLiteral("ann@example.com"), QStringLiteral("password1")).is_ok());
    // Shows that the login did store a cookie; without this the check for its absence below could
    // pass for the wrong reason.
    ASSERT_TRUE(store->entry(QStringLiteral("cookie")));
    fake.drop_sessions();
    load();
    EXPECT_FALSE(store->entry(QStringLiteral("cookie")));
    EXPECT_TRUE(api->cookie().isEmpty());
}

TEST_F(SessionTest, LogoutSignsOutEvenWhenTheServiceFails)
{
    ASSERT_TRUE(login(QStringLiteral("ann@example.com"), QStringLiteral("password1")).is_ok());
    // Queued for the logout call: the service answers 502 with a page that is not JSON. The
    // callback must still run, and the user and both copies of the cookie must still go.
    fake.queue("POST", QStringLiteral("/api/auth/logout"), FakeResponse::html(502, "<html/>"));
    bool done = false;
    session->logout([&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_FALSE(session->user());
    EXPECT_TRUE(api->cookie().isEmpty());
    EXPECT_FALSE(store->entry(QStringLiteral("cookie")));
}

TEST_F(SessionTest, DeleteAccountChangesNothingWhenRefused)
{
    ASSERT_TRUE(login(QStringLiteral("ann@example.com"), QStringLiteral("password1")).is_ok());
    // Used twice on the same session: the refused attempt has to leave the user and cookie in
    // place, and the second then succeeds without a new login.
    auto remove = [&](const char* password) {
        std::optional<ApiVoid> out;
        session->delete_account(
            QString::fromLatin1(password), nullptr, [&](ApiVoid r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return std::move(*out);
    };
    auto refused = remove("nope");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, QStringLiteral("密码不对"));
    EXPECT_TRUE(session->user());
    EXPECT_FALSE(api->cookie().isEmpty());

    ASSERT_TRUE(remove("password1").is_ok());
    EXPECT_FALSE(session->user());
    EXPECT_TRUE(api->cookie().isEmpty());
}

// The QR flow, with the fake's long polls and code rotation made short.
class QrTest : public NetTest {
public:
    // The client's poll time-out of 2,000 ms must stay well above the 150 ms for which the fake
    // holds a poll, or ordinary waiting would end the run as an error. The 600 ms confirm pause is
    // long enough for a test to see Confirmed before the user is handed over. The ticket is made
    // last because it is given these timings when built.
    void SetUp() override
    {
        NetTest::SetUp();
        session = std::make_unique<Session>(*api);
        fake.add_user(
            QStringLiteral("ann@example.com"), QStringLiteral("pw"), QStringLiteral("Ann"));
        fake.set_qr_hold_ms(150);
        fake.set_qr_timing(10'000, 80);
        timing.status_poll = std::chrono::milliseconds(2'000);
        timing.confirm_delay = std::chrono::milliseconds(600);
        timing.refresh_retry = std::chrono::milliseconds(100);
        make_ticket();
    }

    // A fresh ticket with the current timing; its state changes are recorded in states.
    void make_ticket()
    {
        states.clear();
        ticket = std::make_unique<QrLoginTicket>(*api, *session, timing);
        QObject::connect(ticket.get(), &QrLoginTicket::changed, [this] {
            // The ticket also signals changes that leave its state alone, such as a new code, so
            // repeats are dropped and states holds only the transitions.
            if (states.empty() || states.back() != ticket->state())
                states.push_back(ticket->state());
        });
    }

    QString current_id() const { return ticket->id().value_or(QString()); }
    int codes_served(const QString& id)
    {
        // An id the fake does not know, such as the empty one before a ticket exists, counts as no
        // codes served.
        return fake.qr_ticket(id) ? fake.qr_ticket(id)->codes_served : 0;
    }

    QrLoginTicket::Timing timing;
    std::unique_ptr<Session> session;
    std::unique_ptr<QrLoginTicket> ticket;
    std::vector<QrState> states;
};

TEST_F(QrTest, ScanThenConfirmSignsIn)
{
    EXPECT_EQ(ticket->state(), QrState::Loading);
    ticket->start();
    ASSERT_TRUE(wait_until(
        [&] { return ticket->state() == QrState::Pending && !ticket->modules().isEmpty(); }));
    EXPECT_EQ(ticket->modules().size(), 21);
    EXPECT_TRUE(ticket->rotate_at());
    const QString id = current_id();

    // The code rotates while pending.
    const QStringList first = ticket->modules();
    // Waiting for three codes and not two leaves room for the latest answer to be still on its way
    // when the pictures are compared.
    ASSERT_TRUE(wait_until([&] { return codes_served(id) >= 3; }));
    EXPECT_NE(ticket->modules(), first);

    fake.qr_set_status(
        id, QStringLiteral("scanned"), Json { { "name", "Ann" }, { "initial", "A" } });
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Scanned; }));
    EXPECT_EQ(ticket->name(), QStringLiteral("Ann"));
    EXPECT_EQ(ticket->initial(), QStringLiteral("A"));
    EXPECT_FALSE(ticket->refreshing());
    const int served = codes_served(id);
    // 300 ms covers more than three rotations of 80 ms, so a refresh that kept running would go
    // past the one extra fetch allowed below.
    wait_until([] { return false; }, 300);
    // A fetch already on its way when the scan arrived may still land; nothing after it.
    EXPECT_LE(codes_served(id), served + 1);

    // The phone backs out: live code and rotation come back at once.
    const int before_pending = codes_served(id);
    fake.qr_set_status(id, QStringLiteral("pending"));
    ASSERT_TRUE(wait_until(
        [&] { return ticket->state() == QrState::Pending && codes_served(id) > before_pending; }));

    // Sent without an initial this time, so the ticket has to fall back to "?" and not keep the
    // "A" from the first scan.
    fake.qr_set_status(id, QStringLiteral("scanned"), Json { { "name", "Ann" } });
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Scanned; }));
    EXPECT_EQ(ticket->initial(), QStringLiteral("?"));
    // Whoever sees the user signed in must already find the login stored.
    std::optional<QString> cookie_at_sign_in;
    std::optional<QString> stored_at_sign_in;
    QObject::connect(session.get(), &Session::changed, [&] {
        // Keeps what was true at the first signal that shows a user; later signals must not
        // overwrite it, or a cookie stored too late would go unnoticed.
        if (!session->user() || cookie_at_sign_in) return;
        cookie_at_sign_in = api->cookie();
        stored_at_sign_in = store->entry(QStringLiteral("cookie")).value_or(QString());
    });
    fake.qr_confirm(id, QStringLiteral("ann@example.com"));
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Confirmed; }));
    EXPECT_FALSE(session->user()); // handed over after the pause
    ASSERT_TRUE(wait_until([&] { return session->user().has_value(); }));
    EXPECT_EQ(session->user()->email(), QStringLiteral("ann@example.com"));
    ASSERT_TRUE(cookie_at_sign_in);
    EXPECT_TRUE(cookie_at_sign_in->startsWith(QStringLiteral("ide_session=")));
    EXPECT_EQ(stored_at_sign_in, cookie_at_sign_in);
    EXPECT_EQ(states,
        (std::vector<QrState> { QrState::Loading, QrState::Pending, QrState::Scanned,
            QrState::Pending, QrState::Scanned, QrState::Confirmed }));
}

// The ticket is destroyed inside the 600 ms pause, so handing the user to the session must not
// depend on the ticket still being there.
TEST_F(QrTest, DisposeDuringTheConfirmPauseStillSignsIn)
{
    ticket->start();
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Pending; }));
    fake.qr_confirm(current_id(), QStringLiteral("ann@example.com"));
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Confirmed; }));
    ticket->dispose();
    ticket.reset();
    ASSERT_TRUE(wait_until([&] { return session->user().has_value(); }));
}

TEST_F(QrTest, FiveExpiredTicketsEndExpiredAndStartBeginsAgain)
{
    ticket->start();
    for (int n = 1; n <= 5; ++n) {
        // Both conditions are needed: the number of ids shows that the service issued the next
        // ticket, and Pending shows that the client has taken it up. Expiring tickets one to four
        // each brings a new one; the fifth ends in Expired with the count still at five.
        ASSERT_TRUE(wait_until([&] {
            return static_cast<int>(fake.qr_ids().size()) == n
                && ticket->state() == QrState::Pending;
        }));
        fake.qr_set_status(fake.qr_ids().back(), QStringLiteral("expired"));
    }
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Expired; }));
    EXPECT_EQ(fake.qr_ids().size(), 5u);
    EXPECT_FALSE(ticket->refreshing());
    ticket->start();
    ASSERT_TRUE(wait_until(
        [&] { return fake.qr_ids().size() == 6u && ticket->state() == QrState::Pending; }));
}

TEST_F(QrTest, ExpiredCodeAnswerStopsTheRefresh)
{
    // Polls answer only when the test says so; the client outwaits them, however slowly a
    // loaded machine gets through the steps below (a poll that times out ends the run).
    fake.set_qr_hold_ms(10'000);
    // The ticket from SetUp was built with the short time-out, so a new one is made to carry this
    // value.
    timing.status_poll = std::chrono::milliseconds(30'000);
    make_ticket();
    ticket->start();
    ASSERT_TRUE(wait_until(
        [&] { return ticket->state() == QrState::Pending && !ticket->modules().isEmpty(); }));
    const QString id = current_id();
    // Only once the service holds the status poll: a poll arriving after the change would be
    // answered "expired" at once and start the next ticket.
    ASSERT_TRUE(wait_until([&] { return !fake.qr_ticket(id)->waiting.empty(); }));
    // Writing the field directly leaves the held poll unanswered, so the next code fetch is the
    // first to learn of the expiry. It must stop the refresh by itself; the qr_set_status call
    // further down then answers the poll, and that brings the second ticket.
    fake.qr_ticket(id)->status = QStringLiteral("expired"); // the code route sees it first
    ASSERT_TRUE(wait_until([&] { return !ticket->refreshing(); }));
    const int served = codes_served(id);
    fake.qr_set_status(id, QStringLiteral("expired"));
    ASSERT_TRUE(wait_until(
        [&] { return fake.qr_ids().size() == 2u && ticket->state() == QrState::Pending; }));
    // No code was fetched for the old ticket between the end of its refresh and the arrival of the
    // new one.
    EXPECT_EQ(codes_served(id), served);
}

TEST_F(QrTest, ErrorsEndTheRunWithTheirMessage)
{
    // The refusal hits the very first request, so the run ends before there is any code to show,
    // with the service's text as the error.
    fake.queue("POST", QStringLiteral("/api/auth/qr"),
        FakeResponse::json({ { "error", "太频繁了" } }, 429));
    ticket->start();
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Error; }));
    EXPECT_EQ(ticket->error(), QStringLiteral("太频繁了"));
    EXPECT_TRUE(ticket->modules().isEmpty());

    // A status poll that outlasts its time-out ends in the slow-network text.
    ticket->start();
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Pending; }));
    fake.set_qr_hold_ms(10'000);
    // Takes over the status route of this ticket only. A poll already held may still end normally
    // after its 150 ms; the next one gets no answer and runs into the 2,000 ms time-out, which the
    // 8,000 ms wait leaves ample time for.
    fake.on_async("GET", QStringLiteral("/api/auth/qr/%1/status").arg(current_id()),
        [](const cloud_test::FakeRequest&, cloud_test::Responder) { /* never answers */ });
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Error; }, 8'000));
    EXPECT_EQ(ticket->error(), QString::fromUtf8(kTextTooSlow));
    EXPECT_FALSE(ticket->refreshing());
}

TEST_F(QrTest, FailedCodeFetchIsRetried)
{
    // Rotation is set far beyond the length of the test, so only retries can add fetches: two
    // failures and one success make exactly three. A failed code fetch must not end the run, so
    // the state stays Pending.
    fake.set_qr_timing(10'000, 10'000);
    fake.fail_next_codes(2);
    ticket->start();
    ASSERT_TRUE(wait_until([&] { return !ticket->modules().isEmpty(); }));
    EXPECT_EQ(fake.count(QStringLiteral("/api/auth/qr/%1/code").arg(current_id())), 3);
    EXPECT_EQ(ticket->state(), QrState::Pending);
}

TEST_F(QrTest, RestartIgnoresTheOldPoll)
{
    ticket->start();
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Pending; }));
    const QString old_id = current_id();
    fake.set_qr_hold_ms(400);
    ticket->start();
    ASSERT_TRUE(wait_until(
        [&] { return fake.qr_ids().size() == 2u && ticket->state() == QrState::Pending; }));
    // The old ticket's held poll answers now; it must not move the new run.
    fake.qr_set_status(old_id, QStringLiteral("rejected"));
    wait_until([] { return false; }, 300);
    EXPECT_EQ(ticket->state(), QrState::Pending);
    EXPECT_NE(current_id(), old_id);

    // The same status sent for the current ticket does take effect, which shows that the earlier
    // one was ignored for belonging to the old run and not because rejections go unheard.
    fake.qr_set_status(current_id(), QStringLiteral("rejected"));
    ASSERT_TRUE(wait_until([&] { return ticket->state() == QrState::Rejected; }));
    EXPECT_FALSE(ticket->refreshing());
}

} // namespace
} // namespace zrv::cloud::test
