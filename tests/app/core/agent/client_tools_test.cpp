#include "app/core/agent/client_tools.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zrv::agent {
namespace {

// The client tools every chat request declares, against the reviewed file beside this test:
// names, time limits, descriptions and parameters as the model reads them. With local tools
// off only the two IDE tools go.
TEST(ClientToolsOffered, MatchTheReviewedList)
{
    QFile golden(QStringLiteral(ZRV_SOURCE_DIR "/tests/app/core/agent/client_tools_offered.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const cloud::Json all = ClientTools::specs(true);
    EXPECT_EQ(all.dump(2) + "\n", golden.readAll().toStdString());
    const cloud::Json ide = ClientTools::specs(false);
    ASSERT_EQ(ide.size(), 2u);
    EXPECT_EQ(ide[0], all[0]);
    EXPECT_EQ(ide[1], all[1]);
}

// The approval policy over every kind of request that needs consent.
TEST(ClientToolConsent, PolicyTable)
{
    struct Case {
        const char* name;
        const char* policy;
        bool allow_all;
        bool outside;
        bool risky;
        Consent want;
    };
    const Case cases[] = {
        { "AutoAllowsEverything", "auto", false, true, true, Consent::Allow },
        { "SmartAsksAnUnmarkedCommand", "smart", false, false, false, Consent::Ask },
        { "SmartAsksARiskyOne", "smart", false, false, true, Consent::Ask },
        { "AllowAllCoversTheFolder", "smart", true, false, true, Consent::Allow },
        { "AllowAllNeverCoversOutside", "smart", true, true, false, Consent::Ask },
        { "AskAsks", "ask", false, false, false, Consent::Ask },
        { "AskWithAllowAll", "ask", true, false, false, Consent::Allow },
        { "UnknownActsAsAsk", "sometimes", false, false, false, Consent::Ask },
        { "EmptyActsAsAsk", "", false, true, false, Consent::Ask },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Approval approval;
        approval.kind = QStringLiteral("run");
        approval.outside = c.outside;
        approval.risky = c.risky;
        EXPECT_EQ(consent(QString::fromLatin1(c.policy), c.allow_all, approval), c.want);
    }
}

}
}
