/*
 * Lets tests drive a real Api client against a local fake service and read its callback answers as
 * plain return values. SetUp starts the fake first because the client is built with its address,
 * then hands over the credential store and keeps a raw pointer for looking inside it.
 */
#pragma once

#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"

#include "tests/support/cloud_fake/cloud_fake.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zrv::cloud::test {

using cloud_test::CloudFake;
using cloud_test::FakeResponse;
using cloud_test::wait_until;

// A started fake service and a client pointed at it with an in-memory credential store.
class NetTest : public ::testing::Test {
public:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        ASSERT_TRUE(fake.start());
        api = make_api(fake.base());
        auto owned = std::make_unique<MemoryCredentialStore>();
        store = owned.get();
        bool done = false;
        api->init(std::move(owned), {}, [&] { done = true; });
        // Checked without waiting, so init must call back before it returns when given this
        // in-memory store.
        ASSERT_TRUE(done);
    }

    static std::unique_ptr<Api> make_api(const QUrl& base, bool trust_fake = true)
    {
        Api::Config config;
        config.base = base;
        config.site = QUrl(QStringLiteral("https://site.example"));
        if (trust_fake) config.extra_ca = CloudFake::test_ca();
        return std::make_unique<Api>(config);
    }

    // Runs one JSON call to completion.
    template <typename Call> ApiResult<Json> run(Call call)
    {
        std::optional<ApiResult<Json>> out;
        call([&](ApiResult<Json> r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }, 10'000));
        // The failed wait is already recorded; the made-up status -1 gives the caller an error
        // result instead of an empty optional to read.
        if (!out) return ApiError { -1, QStringLiteral("no answer"), std::nullopt };
        return std::move(*out);
    }

    ApiResult<Json> get(const QString& path, Api::Timeout timeout = kDefaultTimeout)
    {
        return run([&](auto cb) { api->get(path, nullptr, cb, timeout); });
    }

    // Members are destroyed in reverse order, so the client goes before the fake it talks to.
    CloudFake fake;
    std::unique_ptr<Api> api;
    MemoryCredentialStore* store { nullptr };
};

} // namespace zrv::cloud::test
