/*
 * Checks the Api client against a fake cloud service: which cookies it takes and sends, how
 * answers and failures become results, when bodies are compressed, and how streams and redirects
 * behave. The cookie rules, the gzip functions and the JSON reader are first tested alone, mostly
 * as tables of cases. The ApiTest cases then script an answer on the fake, send a request and look
 * at the result or at the request the fake recorded. Many checks read the newest recorded request,
 * so they must directly follow the call they are about. The closing tests need no server: they
 * cover address building and moving an old cookie into the credential store.
 */
#include "tests/app/core/net/net_test_support.h"

#include "app/core/net/cookie_rules.h"
#include "app/core/net/gzip.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/tls_warm_up.h"

#include <QTcpServer>

namespace zrv::cloud::test {
namespace {

// Signs the client in through the fake's login route (the answer sets ide_session).
void sign_in(NetTest& t, Api& api)
{
    t.fake.add_user(QStringLiteral("ann@example.com"), QStringLiteral("pw"), QStringLiteral("Ann"));
    std::optional<ApiResult<Json>> out;
    api.post(QStringLiteral("/api/auth/login"),
        Json { { "email", "ann@example.com" }, { "password", "pw" } }, nullptr,
        [&](ApiResult<Json> r) { out.emplace(std::move(r)); });
    // A failed ASSERT leaves this helper but not the test that called it, which then goes on
    // without a session.
    ASSERT_TRUE(wait_until([&] { return out.has_value(); }));
    ASSERT_TRUE(out->is_ok());
    ASSERT_TRUE(api.cookie().startsWith(QStringLiteral("ide_session=")));
}

// Reads the newest request, so at least one must have been recorded. An empty result means that no
// cookie was sent.
QByteArray last_cookie_header(const CloudFake& fake)
{
    return fake.requests().back().header("cookie");
}

TEST(CookieRules, AuthorityTable)
{
    // The unusual port matters: the OtherPort row leaves it out, which means 443 and so another
    // authority.
    const QUrl base(QStringLiteral("https://cloud.example:8443"));
    struct Case {
        const char* name;
        const char* url;
        bool same;
    } cases[] = {
        { "SameOrigin", "https://cloud.example:8443/api/x", true },
        { "HostCaseIgnored", "https://CLOUD.example:8443/api/x", true },
        { "PlainHttp", "http://cloud.example:8443/api/x", false },
        { "OtherPort", "https://cloud.example/api/x", false },
        { "OtherHost", "https://evil.example:8443/api/x", false },
        { "SubdomainIsOther", "https://a.cloud.example:8443/api/x", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_secure_authority(QUrl(QString::fromLatin1(c.url)), base), c.same);
    }
    // A missing port and the scheme's default port written out are the same authority.
    EXPECT_TRUE(same_secure_authority(QUrl(QStringLiteral("https://a.example/x")),
        QUrl(QStringLiteral("https://a.example:443"))));
}

// A cookie path covers itself and whatever lies below it after a slash. "/api/term/p10" starts
// with the same characters as "/api/term/p1" but is a different path, so it gets nothing.
TEST(CookieRules, PathPrefixTable)
{
    PathCookies jar;
    jar.set(QStringLiteral("/api/term/p1"), QStringLiteral("t=1"));
    struct Case {
        const char* path;
        bool sent;
    } cases[] = {
        { "/api/term/p1", true },
        { "/api/term/p1/stream", true },
        { "/api/term/p10", false },
        { "/api/term", false },
        { "/api/term/p1x/stream", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(jar.matching(QString::fromLatin1(c.path)).size(), c.sent ? 1 : 0);
    }
}

TEST(CookieRules, ParsesAttributesAndRefusesGarbage)
{
    // The first cookie is dead on arrival through Max-Age=0. The second has a Max-Age that is no
    // number, which is ignored, so the cookie stays live; its quotes are removed.
    auto cookies
        = parse_set_cookies({ "a=1; Path=/api/t; Max-Age=0", "b=\"q\"; max-age=junk; HttpOnly" });
    ASSERT_TRUE(cookies);
    ASSERT_EQ(cookies->size(), 2u);
    EXPECT_EQ((*cookies)[0].path, QStringLiteral("/api/t"));
    EXPECT_FALSE((*cookies)[0].is_live());
    EXPECT_EQ((*cookies)[1].value, QStringLiteral("q"));
    EXPECT_FALSE((*cookies)[1].max_age.has_value());
    EXPECT_TRUE((*cookies)[1].is_live());
    // One header without an equals sign refuses the whole list, the well-formed "ok=1" included.
    EXPECT_FALSE(parse_set_cookies({ "ok=1", "no-equals-sign" }));
}

TEST(Gzip, RoundTrips)
{
    const QByteArray text = QByteArray("hello gzip ").repeated(1000);
    auto packed = gzip_compress(text);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(packed->startsWith("\x1f\x8b")); // a gzip header, not zlib's
    EXPECT_EQ(gzip_decompress(*packed), text);
    // Data cut off halfway must give a failure, not the part that could be unpacked.
    EXPECT_FALSE(gzip_decompress(packed->left(packed->size() / 2)));
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ApiTest : public NetTest { };

// Only this test asks for the TLS load, which happens once per process.
TEST(ApiReadyToSend, HttpsServiceWaitsForTheTlsLoadOnce)
{
    cloud_test::ensure_core_app();
    QObject context;
    // Nothing is sent to this address. The scheme alone decides whether the client has to wait for
    // TLS.
    const auto plain = NetTest::make_api(QUrl(QStringLiteral("http://127.0.0.1:9")), false);
    bool plain_ran = false;
    plain->when_ready_to_send(&context, [&] { plain_ran = true; });
    // Without TLS the callback runs inside the call, so no wait is needed before this check.
    EXPECT_TRUE(plain_ran);
    EXPECT_FALSE(TlsWarmUp::loaded());

    const auto secure = NetTest::make_api(QUrl(QStringLiteral("https://127.0.0.1:9")));
    int ran = 0;
    bool gone_ran = false;
    // This context is destroyed while its callback is still waiting for the load, and the callback
    // must then be dropped.
    auto gone = std::make_unique<QObject>();
    secure->when_ready_to_send(&context, [&] { ++ran; });
    secure->when_ready_to_send(gone.get(), [&] { gone_ran = true; });
    gone.reset();
    // The load runs on a pool thread; the caller goes on meanwhile.
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(wait_until([&] { return ran == 1; }, 10'000));
    EXPECT_TRUE(TlsWarmUp::loaded());
    EXPECT_FALSE(gone_ran);
    // Once the load is done, an https client also runs the callback inside the call.
    secure->when_ready_to_send(&context, [&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

TEST_F(ApiTest, SendsServiceHeaders)
{
    // The answer does not matter here; even a 404 leaves the request on record with its headers.
    ASSERT_TRUE(get(QStringLiteral("/api/ping")).is_error()); // 404 from the fake
    const auto& r = fake.requests().back();
    EXPECT_EQ(r.header("x-ide"), "1");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_TRUE(r.header("user-agent").startsWith("TobrinIDE/1.0.1 (X11; Linux "));
    EXPECT_TRUE(r.header("cookie").isEmpty());
}

TEST_F(ApiTest, SessionCookieGoesOnlyToTheServiceOverHttps)
{
    sign_in(*this, *api);
    // The session is held twice, in the client and in the credential store, and both must agree.
    EXPECT_EQ(store->entry(QStringLiteral("cookie")), api->cookie());

    (void)get(QStringLiteral("/api/x"));
    // A bare path gets the session cookie, and so does the full address of the same service below.
    EXPECT_EQ(last_cookie_header(fake), api->cookie().toUtf8());
    (void)get(fake.base().toString() + QStringLiteral("/api/x"));
    EXPECT_EQ(last_cookie_header(fake), api->cookie().toUtf8());

    // The same server under another name is another host.
    (void)get(QStringLiteral("https://localhost:%1/api/x").arg(fake.port()));
    EXPECT_TRUE(last_cookie_header(fake).isEmpty());

    CloudFake plain(CloudFake::Transport::Plain);
    ASSERT_TRUE(plain.start());
    (void)get(plain.base().toString() + QStringLiteral("/api/x"));
    // Makes sure the request really arrived; otherwise there would be no header to find empty.
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_TRUE(plain.requests().back().header("cookie").isEmpty());
}

TEST_F(ApiTest, ForeignHostCannotSetOrClearTheSession)
{
    sign_in(*this, *api);
    const QString session = api->cookie();
    // The foreign answer tries to replace the session and to plant a path cookie. The request
    // itself succeeds, but neither cookie may be taken.
    fake.queue("GET", QStringLiteral("/api/evil"),
        FakeResponse::json(Json::object())
            .with_cookie("ide_session=stolen; Path=/")
            .with_cookie("t=1; Path=/api/term/p1"));
    ASSERT_TRUE(get(QStringLiteral("https://localhost:%1/api/evil").arg(fake.port())).is_ok());
    EXPECT_EQ(api->cookie(), session);
    EXPECT_TRUE(api->path_cookies().entries().empty());

    CloudFake plain(CloudFake::Transport::Plain);
    ASSERT_TRUE(plain.start());
    // This time the answer tries to sign the client out, with an empty value and Max-Age=0 over
    // plain http.
    plain.queue("GET", QStringLiteral("/api/evil"),
        FakeResponse::json(Json::object()).with_cookie("ide_session=; Max-Age=0"));
    ASSERT_TRUE(get(plain.base().toString() + QStringLiteral("/api/evil")).is_ok());
    EXPECT_EQ(api->cookie(), session);
    EXPECT_EQ(store->entry(QStringLiteral("cookie")), session);
}

TEST_F(ApiTest, SessionCookieLifeTable)
{
    // Max-Age and an empty value can end the session, while Expires is not looked at: the last row
    // carries a date long past and the cookie is still kept.
    struct Case {
        const char* name;
        QByteArray set_cookie;
        const char* expected; // nullptr: signed out
    } cases[] = {
        { "Renewed", "ide_session=new; Path=/; Max-Age=60", "ide_session=new" },
        { "NoMaxAge", "ide_session=plain; Path=/", "ide_session=plain" },
        { "MaxAgeZero", "ide_session=x; Path=/; Max-Age=0", nullptr },
        { "NegativeMaxAge", "ide_session=x; Max-Age=-1", nullptr },
        { "EmptyValue", "ide_session=; Path=/", nullptr },
        { "ExpiresIgnored", "ide_session=kept; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
            "ide_session=kept" },
    };
    // The rows share one client, so each leaves a session behind. A sign-out row therefore has
    // something to clear, and a cookie that was merely ignored would be noticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue("GET", QStringLiteral("/api/c"),
            FakeResponse::json(Json::object()).with_cookie(c.set_cookie));
        ASSERT_TRUE(get(QStringLiteral("/api/c")).is_ok());
        if (c.expected) {
            EXPECT_EQ(api->cookie(), QString::fromLatin1(c.expected));
            EXPECT_EQ(store->entry(QStringLiteral("cookie")), QString::fromLatin1(c.expected));
        } else {
            // Signing out has to empty the memory and also delete the stored entry, or the next
            // start would bring the session back.
            EXPECT_EQ(api->cookie(), QString());
            EXPECT_FALSE(store->entry(QStringLiteral("cookie")).has_value());
            // Sign in again for the next row.
            fake.queue("GET", QStringLiteral("/api/c"),
                FakeResponse::json(Json::object()).with_cookie("ide_session=again"));
            ASSERT_TRUE(get(QStringLiteral("/api/c")).is_ok());
        }
    }
}

// The good session cookie is lost along with the broken header beside it, because the headers are
// refused as one list. The answer itself still counts as a success.
TEST_F(ApiTest, UnparsableCookieHeadersTakeNothing)
{
    fake.queue("GET", QStringLiteral("/api/c"),
        FakeResponse::json(Json::object()).with_cookie("ide_session=good").with_cookie("garbage"));
    ASSERT_TRUE(get(QStringLiteral("/api/c")).is_ok());
    EXPECT_EQ(api->cookie(), QString());
}

TEST_F(ApiTest, PathCookiesFollowTheirPathAndSurviveSignOut)
{
    fake.queue("GET", QStringLiteral("/api/term/p1"),
        FakeResponse::json(Json::object())
            .with_cookie("term=abc; Path=/api/term/p1")
            .with_cookie("root=1; Path=/")
            .with_cookie("nopath=1"));
    ASSERT_TRUE(get(QStringLiteral("/api/term/p1")).is_ok());
    // Of the three cookies only "term" is kept: neither the one for the root path nor the one
    // without a path is taken.
    ASSERT_EQ(api->path_cookies().entries().size(), 1u);

    (void)get(QStringLiteral("/api/term/p1/stream?from=0"));
    // The stream path lies below the cookie's path, and the query does not disturb the match.
    EXPECT_EQ(last_cookie_header(fake), "term=abc");
    (void)get(QStringLiteral("/api/term/p10"));
    EXPECT_TRUE(last_cookie_header(fake).isEmpty());

    sign_in(*this, *api);
    (void)get(QStringLiteral("/api/term/p1"));
    // Session and path cookies share one header, the session first, joined by "; ".
    EXPECT_EQ(last_cookie_header(fake), (api->cookie() + QStringLiteral("; term=abc")).toUtf8());

    // Signing out forgets the session in memory and in the store, but leaves path cookies alone.
    api->clear_session();
    EXPECT_EQ(api->cookie(), QString());
    EXPECT_FALSE(store->entry(QStringLiteral("cookie")).has_value());
    EXPECT_EQ(api->path_cookies().entries().size(), 1u);

    // The empty cookie is called "gone", not "term", and still removes the entry: path cookies are
    // replaced and dropped by path, not by name.
    fake.queue("GET", QStringLiteral("/api/term/p1"),
        FakeResponse::json(Json::object()).with_cookie("gone=; Path=/api/term/p1"));
    ASSERT_TRUE(get(QStringLiteral("/api/term/p1")).is_ok());
    EXPECT_TRUE(api->path_cookies().entries().empty());
}

TEST_F(ApiTest, Unauthorised401ClearsTheStoredSession)
{
    sign_in(*this, *api);
    // The service forgets the session while the client still holds its cookie, so the next request
    // is answered with 401.
    fake.drop_sessions();
    auto answer = get(QStringLiteral("/api/auth/me"));
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().status, 401);
    EXPECT_EQ(api->cookie(), QString());
    EXPECT_FALSE(store->entry(QStringLiteral("cookie")).has_value());
    (void)get(QStringLiteral("/api/x"));
    EXPECT_TRUE(last_cookie_header(fake).isEmpty());
}

// An array nested `levels` deep, the shape of a hostile answer.
QByteArray nested(int levels, const QByteArray& inner = {})
{
    // For example, nested(2, "1") gives [[1]].
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

TEST(JsonReader, NestingDepthTable)
{
    // Objects and arrays both count, but brackets inside strings do not. In
    // EscapedBackslashEndsString the quote after the two backslashes closes the string, so the
    // brackets behind it count and the depth is 3. Siblings takes the deepest branch, not the sum,
    // and surplus closers never push the count below zero.
    struct Case {
        const char* name;
        std::string text;
        int depth;
    } cases[] = {
        { "Scalar", "1", 0 },
        { "Flat", "{\"a\":[1,2]}", 2 },
        { "BracketsInStrings", "[\"[[[{{\"]", 1 },
        { "EscapedQuote", "[\"\\\"[[\"]", 1 },
        { "EscapedBackslashEndsString", "[\"\\\\\",[[]]]", 3 },
        { "Siblings", "[[],[[]],[]]", 3 },
        { "UnbalancedCloser", "]]][", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_nesting_depth(c.text), c.depth);
    }
    // Counting stops once past the limit.
    EXPECT_EQ(json_nesting_depth(std::string(100'000, '['), 10), 11);
}

TEST(JsonReader, RefusesNestingBeyondTheLimitOnly)
{
    const QString refused = QStringLiteral("too deep");
    // The limit itself is still allowed; one level more is refused.
    auto at_limit = read_json(nested(kMaxJsonDepth).toStdString(), refused);
    ASSERT_TRUE(at_limit.is_ok());
    EXPECT_TRUE(at_limit.value().is_array());
    auto beyond = read_json(nested(kMaxJsonDepth + 1).toStdString(), refused);
    ASSERT_TRUE(beyond.is_error());
    // Status 0 marks an error made by the client, as no HTTP status belongs to it.
    EXPECT_EQ(beyond.error().status, 0);
    EXPECT_EQ(beyond.error().message, refused);
    // Invalid JSON is no error: it reads as null, as an empty text does.
    EXPECT_TRUE(read_json("{", refused).value().is_null());
    EXPECT_TRUE(read_json("", refused).value().is_null());
}

TEST_F(ApiTest, AnswerDecodingTable)
{
    struct Case {
        const char* name;
        FakeResponse response;
        int status; // 0: success
        QString message;
        // Whether the error carries the decoded body. It does for JSON, but not for an HTML page
        // or a body nested too deep.
        bool has_body;
        Json value;
    } cases[] = {
        { "ServiceErrorText", FakeResponse::json({ { "error", "x" } }, 500), 500,
            QStringLiteral("x"), true, nullptr },
        { "ErrorNotText", FakeResponse::json({ { "error", 5 } }, 400), 400,
            QStringLiteral("HTTP 400"), true, nullptr },
        { "HtmlGateway", FakeResponse::html(502, "<html><body>Bad gateway</body></html>"), 502,
            QStringLiteral("HTTP 502"), false, nullptr },
        { "EmptyOk", FakeResponse::text(200, ""), 0, {}, false, nullptr },
        { "NonJsonOk", FakeResponse::text(200, "not json"), 0, {}, false, nullptr },
        { "ListOk", FakeResponse::json(Json::array({ 1, 2 })), 0, {}, false,
            Json::array({ 1, 2 }) },
        { "ScalarOk", FakeResponse::text(200, "\"hi\""), 0, {}, false, "hi" },
        // 200 KB of nesting once crashed the IDE when the value was copied.
        { "DeeplyNestedOk", FakeResponse::text(200, nested(100'000)), -2,
            QString::fromUtf8(kTextUnreadable), false, nullptr },
        { "DeeplyNestedErrorBody",
            FakeResponse::text(500, "{\"error\":" + nested(100'000, "\"x\"") + "}"), 500,
            QStringLiteral("HTTP 500"), false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue("GET", QStringLiteral("/api/d"), c.response);
        auto answer = get(QStringLiteral("/api/d"));
        if (c.status == 0) {
            ASSERT_TRUE(answer.is_ok());
            // An empty or non-JSON answer with status 200 is a success whose value is null.
            EXPECT_EQ(answer.value(), c.value);
        } else if (c.status == -2) {
            // Refused by the client: no status of the service's.
            ASSERT_TRUE(answer.is_error());
            EXPECT_EQ(answer.error().status, 0);
            EXPECT_EQ(answer.error().message, c.message);
        } else {
            ASSERT_TRUE(answer.is_error());
            EXPECT_EQ(answer.error().status, c.status);
            // The message is the body's "error" field if that is text, otherwise "HTTP" and the
            // status. A refused error body keeps its own status, 500 in the last row.
            EXPECT_EQ(answer.error().message, c.message);
            EXPECT_EQ(answer.error().body.has_value(), c.has_body);
        }
    }
}

TEST_F(ApiTest, GzipOnlyAboveTheThreshold)
{
    // {"a":"…"} is 8 bytes around the text.
    for (int size : { 16384, 16385 }) {
        SCOPED_TRACE(size);
        fake.clear_requests();
        // Eight bytes go to the braces, quotes, key and colon, so 16,376 characters of text make a
        // body of exactly 16,384 bytes.
        Json body = { { "a", std::string(static_cast<size_t>(size - 8), 'x') } };
        ASSERT_EQ(body.dump().size(), static_cast<size_t>(size));
        ASSERT_TRUE(run([&](auto cb) {
            api->post_gz(QStringLiteral("/api/app/events"), body, nullptr, cb);
        }).is_ok());
        const auto& r = fake.requests().back();
        // The limit is exclusive: 16,384 bytes go out plain and 16,385 are compressed.
        EXPECT_EQ(r.gzipped, size > 16384);
        EXPECT_EQ(r.header("content-encoding").isEmpty(), size <= 16384);
        // The declared length must be that of the bytes sent, which for the larger body are the
        // compressed ones; the unpacked body is checked next.
        EXPECT_EQ(r.header("content-length").toInt(), r.raw_body.size());
        EXPECT_EQ(r.body.size(), size);
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    }
    // The plain variants never compress.
    Json big = { { "a", std::string(40000, 'x') } };
    ASSERT_TRUE(run([&](auto cb) {
        api->post(QStringLiteral("/api/app/events"), big, nullptr, cb);
    }).is_ok());
    EXPECT_FALSE(fake.requests().back().gzipped);
}

TEST_F(ApiTest, PostWithoutBodySendsEmptyObject)
{
    (void)run([&](auto cb) { api->post(QStringLiteral("/api/p"), std::nullopt, nullptr, cb); });
    // A missing body still goes out as valid JSON, so the service has an object to read.
    EXPECT_EQ(fake.requests().back().body, "{}");
    EXPECT_EQ(fake.requests().back().method, "POST");
}

TEST_F(ApiTest, NetworkFailureTexts)
{
    // Refused: a port that was free a moment ago.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The number has to be read before close(), since a server that is not listening reports port
    // 0.
    const quint16 closed = probe.serverPort();
    probe.close();

    // This client is not given the fake's certificate authority, so the TLS handshake fails.
    auto untrusting = make_api(fake.base(), /*trust_fake=*/false);
    struct Case {
        const char* name;
        // Each row is a function, so its answer is set up and its request sent when the loop
        // reaches it, not while the table is built.
        std::function<ApiResult<Json>()> call;
        const char* message;
    } cases[] = {
        { "TlsFailure",
            [&] {
                return run(
                    [&](auto cb) { untrusting->get(QStringLiteral("/api/x"), nullptr, cb); });
            },
            kTextTlsFailed },
        { "Refused", [&] { return get(QStringLiteral("https://127.0.0.1:%1/api/x").arg(closed)); },
            kTextUnreachable },
        { "HeadTimeOut",
            [&] {
                FakeResponse slow = FakeResponse::json(Json::object());
                // The head would come after 1500 ms, but the caller allows 300.
                slow.head_delay_ms = 1500;
                fake.queue("GET", QStringLiteral("/api/slow"), slow);
                return get(QStringLiteral("/api/slow"), std::chrono::milliseconds(300));
            },
            kTextTooSlow },
        { "BodyStalls",
            [&] {
                FakeResponse stall = FakeResponse::json({ { "big", std::string(2000, 'x') } });
                // The head arrives and the body never completes, so the time limit has to cover
                // the body as well.
                stall.stall_body = true;
                fake.queue("GET", QStringLiteral("/api/stall"), stall);
                return get(QStringLiteral("/api/stall"), std::chrono::milliseconds(400));
            },
            kTextTooSlow },
        { "ClosedBeforeHead",
            [&] {
                // Qt resends once on a reused connection, so every try is cut.
                fake.on("GET", QStringLiteral("/api/cut"), [](const cloud_test::FakeRequest&) {
                    FakeResponse cut;
                    cut.cut = FakeResponse::Cut::BeforeHead;
                    return cut;
                });
                return get(QStringLiteral("/api/cut"));
            },
            kTextInterrupted },
        { "ClosedInBody",
            [&] {
                FakeResponse cut = FakeResponse::json({ { "big", std::string(2000, 'x') } });
                // The head has already come with a good status, yet the result must be an error,
                // not a shortened body.
                cut.cut = FakeResponse::Cut::AfterHead;
                fake.queue("GET", QStringLiteral("/api/cut2"), cut);
                return get(QStringLiteral("/api/cut2"));
            },
            kTextInterrupted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = c.call();
        ASSERT_TRUE(answer.is_error());
        // All of these fail below HTTP, so they carry status 0 and no body, whatever the cause.
        EXPECT_EQ(answer.error().status, 0);
        EXPECT_EQ(answer.error().message, QString::fromUtf8(c.message));
        EXPECT_FALSE(answer.error().body.has_value());
    }
}

TEST_F(ApiTest, NetworkTextsPassThroughTheTranslation)
{
    // The prefix makes it visible that the text went through the translation, and exactly once.
    api->set_translate([](const QString& text) { return QStringLiteral("EN:") + text; });
    fake.on("GET", QStringLiteral("/api/cut"), [](const cloud_test::FakeRequest&) {
        FakeResponse cut;
        cut.cut = FakeResponse::Cut::BeforeHead;
        return cut;
    });
    auto answer = get(QStringLiteral("/api/cut"));
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().message, QStringLiteral("EN:") + QString::fromUtf8(kTextInterrupted));
}

TEST_F(ApiTest, GetTextWithEntityTags)
{
    // The fake's current version is "v1". A caller with that tag gets a 304 without a tag, a
    // caller with "v0" gets a 304 that names the new one, and others get the full text.
    fake.on("GET", QStringLiteral("/api/manifest"), [](const cloud_test::FakeRequest& r) {
        if (r.header("if-none-match") == "\"v1\"") return FakeResponse::text(304, "");
        if (r.header("if-none-match") == "\"v0\"")
            return FakeResponse::text(304, "").with_header("ETag", "\"v1\"");
        return FakeResponse::text(200, "manifest").with_header("ETag", "\"v1\"");
    });
    auto text = [&](std::optional<QString> tag) {
        std::optional<ApiResult<TextAnswer>> out;
        api->get_text(QStringLiteral("/api/manifest"), tag, nullptr,
            [&](ApiResult<TextAnswer> r) { out.emplace(std::move(r)); });
        // EXPECT is used because ASSERT would return without a value, which does not compile in a
        // lambda that returns one.
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return std::move(*out);
    };
    auto fresh = text(std::nullopt);
    ASSERT_TRUE(fresh.is_ok());
    EXPECT_EQ(fresh.value().status, 200);
    EXPECT_EQ(fresh.value().body, QByteArray("manifest"));
    EXPECT_EQ(fresh.value().etag, QStringLiteral("\"v1\""));

    auto same = text(QStringLiteral("\"v1\""));
    ASSERT_TRUE(same.is_ok());
    // A 304 is a success with an empty body, not an error.
    EXPECT_EQ(same.value().status, 304);
    EXPECT_EQ(same.value().body, QByteArray());
    // The 304 carried no tag, so the answer repeats the one the caller sent.
    EXPECT_EQ(same.value().etag, QStringLiteral("\"v1\""));

    auto renamed = text(QStringLiteral("\"v0\""));
    ASSERT_TRUE(renamed.is_ok());
    // A tag in the 304 wins over the one sent, so the caller goes on with the newer tag.
    EXPECT_EQ(renamed.value().etag, QStringLiteral("\"v1\""));

    // The queued answer is used before the standing handler set above.
    fake.queue(
        "GET", QStringLiteral("/api/manifest"), FakeResponse::json({ { "error", "gone" } }, 404));
    auto missing = text(std::nullopt);
    ASSERT_TRUE(missing.is_error());
    // Errors are read from the JSON body here too, although a success is returned as raw text.
    EXPECT_EQ(missing.error().message, QStringLiteral("gone"));
}

TEST_F(ApiTest, StreamDeliversTheBodyAsItArrives)
{
    FakeResponse sse;
    sse.headers.emplace_back("Content-Type", "text/event-stream");
    sse.chunks = { "data: 1\n\n", "data: 2\n\n", "data: 3\n\n" };
    sse.chunk_interval_ms = 30;
    fake.queue("POST", QStringLiteral("/api/ai/chat"), sse);

    std::shared_ptr<ApiStream> stream;
    std::optional<ApiError> failed;
    api->stream("POST", QStringLiteral("/api/ai/chat"), Json { { "q", 1 } }, nullptr,
        [&](ApiResult<std::shared_ptr<ApiStream>> r) {
            if (r.is_ok())
                stream = r.release_value();
            else
                failed = r.error();
        });
    // The callback comes with the head of the answer; the body has yet to be delivered.
    ASSERT_TRUE(wait_until([&] { return stream || failed; }));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status(), 200);
    QByteArray body;
    bool ended = false;
    // The signals are connected before start(), so no part of the body can be delivered unheard.
    QObject::connect(stream.get(), &ApiStream::chunk, [&](const QByteArray& b) { body += b; });
    // Only an end without an error sets the flag, so a broken stream would time out in the wait
    // below.
    QObject::connect(
        stream.get(), &ApiStream::ended, [&](std::optional<ApiError> e) { ended = !e; });
    stream->start();
    ASSERT_TRUE(wait_until([&] { return ended; }));
    // The joined text is compared because the network may merge or split the pieces.
    EXPECT_EQ(body, "data: 1\n\ndata: 2\n\ndata: 3\n\n");
    EXPECT_EQ(fake.requests().back().body, "{\"q\":1}");

    fake.queue("GET", QStringLiteral("/api/term/p1/stream"),
        FakeResponse::json({ { "error", "no terminal" } }, 404));
    // An error status gives no stream: the callback gets an error with the message from the body.
    std::optional<ApiError> refused;
    api->stream("GET", QStringLiteral("/api/term/p1/stream"), std::nullopt, nullptr,
        [&](ApiResult<std::shared_ptr<ApiStream>> r) {
            // An unexpected success stores a default error, so the wait ends at once and the
            // checks below report it.
            refused = r.is_error() ? r.error() : ApiError {};
        });
    ASSERT_TRUE(wait_until([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->status, 404);
    EXPECT_EQ(refused->message, QStringLiteral("no terminal"));
}

// A stream still held when its client goes (a terminal's stream waiting to be released, as
// the process ends) goes quietly with it: its answer went with the client's connections.
TEST_F(ApiTest, AStreamHeldPastItsClientGoesQuietly)
{
    FakeResponse open;
    open.headers.emplace_back("Content-Type", "text/event-stream");
    open.body = ": hello\n";
    // The body never completes, so the stream is still open when the client is destroyed.
    open.stall_body = true;
    fake.queue("GET", QStringLiteral("/api/term/p1/t1/stream"), open);
    std::shared_ptr<ApiStream> stream;
    api->stream("GET", QStringLiteral("/api/term/p1/t1/stream"), std::nullopt, nullptr,
        [&](ApiResult<std::shared_ptr<ApiStream>> r) {
            if (r.is_ok()) stream = r.release_value();
        });
    ASSERT_TRUE(wait_until([&] { return stream != nullptr; }));
    stream->start();
    EXPECT_EQ(stream->header("Content-Type"), "text/event-stream");

    api.reset();
    // The same header was readable a moment ago. With the client gone it reads as empty, and the
    // calls below must pass without effect.
    EXPECT_EQ(stream->header("Content-Type"), QByteArray());
    stream->abort();
    stream->start();
    stream.reset();
}

TEST_F(ApiTest, RedirectsStayOnTheServiceAndKeepTheirCookies)
{
    sign_in(*this, *api);
    fake.queue("GET", QStringLiteral("/api/old"),
        FakeResponse::text(302, "")
            .with_header("Location", "/api/new")
            .with_cookie("a=1; Path=/api/a"));
    fake.queue("GET", QStringLiteral("/api/new"),
        FakeResponse::json({ { "ok", true } }).with_cookie("b=2; Path=/api/b"));
    auto answer = get(QStringLiteral("/api/old"));
    ASSERT_TRUE(answer.is_ok());
    EXPECT_EQ(answer.value(), (Json { { "ok", true } }));
    // The cookie of the redirect answer is kept as well as that of the final one.
    EXPECT_EQ(api->path_cookies().entries().size(), 2u);

    // A redirect to another host is not followed, so the session cookie never goes there.
    fake.queue("GET", QStringLiteral("/api/away"),
        FakeResponse::text(302, "").with_header(
            "Location", QStringLiteral("https://localhost:%1/api/x").arg(fake.port()).toUtf8()));
    const size_t before = fake.requests().size();
    (void)get(QStringLiteral("/api/away"));
    // The target is the same fake under another name, so following the redirect would have added a
    // second request.
    EXPECT_EQ(fake.requests().size(), before + 1);
}

TEST_F(ApiTest, CallbackSkippedWhenItsContextIsGone)
{
    FakeResponse slow = FakeResponse::json(Json::object());
    slow.head_delay_ms = 100;
    fake.queue("GET", QStringLiteral("/api/slow"), slow);
    bool called = false;
    auto context = std::make_unique<QObject>();
    api->get(QStringLiteral("/api/slow"), context.get(), [&](ApiResult<Json>) { called = true; });
    // The context goes while the answer is still on its way, held back by 100 ms.
    context.reset();
    wait_until([&] { return fake.count(QStringLiteral("/api/slow")) == 1; });
    // A pause three times as long as the delay, so the callback would have run by now if it were
    // still connected.
    wait_until([] { return false; }, 300);
    EXPECT_FALSE(called);
}

TEST(ApiAddresses, BuildsServiceAndSiteAddresses)
{
    cloud_test::ensure_core_app();
    Api::Config config;
    // This address ends in a slash and the site address does not; the results must have exactly
    // one slash either way.
    config.base = QUrl(QStringLiteral("https://cloud.example/"));
    config.site = QUrl(QStringLiteral("https://site.example"));
    Api api(config);
    EXPECT_EQ(api.base_url(QStringLiteral("/legal/terms")),
        QStringLiteral("https://cloud.example/legal/terms"));
    EXPECT_EQ(api.site_url(QStringLiteral("/docs/plugins")),
        QStringLiteral("https://site.example/docs/plugins"));
    EXPECT_EQ(api.uri(QStringLiteral("/api/x")).toString(),
        QStringLiteral("https://cloud.example/api/x"));
    // A full address is passed through unchanged, even one that belongs to another host.
    EXPECT_EQ(api.uri(QStringLiteral("http://other.example/y")).toString(),
        QStringLiteral("http://other.example/y"));
}

// One start of the client: what the credential store and the preference file hold before, and what
// must be left after.
struct InitCase {
    const char* name;
    std::optional<QString> stored; // entry in the credential store
    bool store_reachable;
    QString legacy; // text left in the preference file
    QString expected_cookie;
    // No value means that the store must have no entry. Not checked when the store cannot be
    // reached.
    std::optional<QString> expected_entry;
};

TEST(ApiInit, TakesOverTheLegacyCookieTable)
{
    cloud_test::ensure_core_app();
    const InitCase cases[] = {
        { "StoredWins", QStringLiteral("ide_session=a"), true, QStringLiteral("ide_session=old"),
            QStringLiteral("ide_session=a"), QStringLiteral("ide_session=a") },
        { "LegacyMovesIntoStore", std::nullopt, true, QStringLiteral("ide_session=old"),
            QStringLiteral("ide_session=old"), QStringLiteral("ide_session=old") },
        { "NothingAnywhere", std::nullopt, true, QString(), QString(), std::nullopt },
        { "NoSecureStoreKeepsItInMemoryOnly", std::nullopt, false,
            QStringLiteral("ide_session=old"), QStringLiteral("ide_session=old"), std::nullopt },
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Api::Config config;
        config.base = QUrl(QStringLiteral("https://cloud.example"));
        Api api(config);
        auto owned = std::make_unique<MemoryCredentialStore>();
        // The store itself moves into the client below, so this plain pointer is kept to look into
        // it afterwards, and just in the rows where the store could be reached.
        MemoryCredentialStore* store = owned.get();
        // Written before the store may be switched to unavailable.
        if (c.stored) store->write(QStringLiteral("cookie"), *c.stored);
        store->set_unavailable(!c.store_reachable);
        QString legacy = c.legacy;
        bool done = false;
        // The local string plays the preference file: the first function reads the old cookie and
        // the second erases it.
        api.init(std::move(owned), LegacyCookie { [&] { return legacy; }, [&] { legacy.clear(); } },
            [&] { done = true; });
        // Checked without a wait, so with this in-memory store init must finish before it returns.
        ASSERT_TRUE(done);
        EXPECT_EQ(api.cookie(), c.expected_cookie);
        EXPECT_TRUE(legacy.isEmpty()); // never left in clear in the preference file
        // An unreachable store is not kept, so the cookie then lasts no longer than the client.
        EXPECT_EQ(api.has_store(), c.store_reachable);
        if (c.store_reachable) {
            EXPECT_EQ(store->entry(QStringLiteral("cookie")), c.expected_entry);
        }
    }
}

} // namespace
} // namespace zrv::cloud::test
