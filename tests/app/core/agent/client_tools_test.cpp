#include "app/core/agent/client_tools.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zrv::agent {
namespace {

// The client tools every chat request declares, against the reviewed file beside this test:
// names, time limits, descriptions and parameters as the model reads them. With local tools
// off only the two IDE tools go.
TEST(ClientToolSpecs, MatchTheReviewedList)
{
    QFile golden(QStringLiteral(ZRV_SOURCE_DIR "/tests/app/core/agent/client_tool_specs.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const cloud::Json all = ClientTools::specs(true);
    EXPECT_EQ(all.dump(2) + "\n", golden.readAll().toStdString());
    const cloud::Json ide = ClientTools::specs(false);
    ASSERT_EQ(ide.size(), 2u);
    EXPECT_EQ(ide[0], all[0]);
    EXPECT_EQ(ide[1], all[1]);
}

}
}
