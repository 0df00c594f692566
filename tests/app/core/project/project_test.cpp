#include "app/core/project/project.h"
#include "app/core/project/projects.h"

#include <gtest/gtest.h>

namespace zrv::project {
namespace {

TEST(ProjectRecords, FmtSize)
{
    const std::pair<qint64, const char*> cases[]
        = { { 0, "0 B" }, { 512, "512 B" }, { 1023, "1023 B" }, { 1024, "1.0 KB" },
              { 1536, "1.5 KB" }, { 1048575, "1024.0 KB" }, { 1048576, "1.0 MB" } };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(fmt_size(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(ProjectRecords, FieldsAreReadTolerantly)
{
    const Project p(Json::parse(R"({"id":"p1","name":7,"size":12.9,"files":"3","extra":[1]})"));
    EXPECT_EQ(p.id(), QStringLiteral("p1"));
    EXPECT_EQ(p.name(), QString());
    EXPECT_EQ(p.size(), 12);
    EXPECT_EQ(p.files(), 0);
    EXPECT_FALSE(p.updated());
    const Project renamed = p.copy_with(Json { { "name", "新名字" } });
    EXPECT_EQ(renamed.name(), QStringLiteral("新名字"));
    EXPECT_EQ(p.name(), QString());
    EXPECT_EQ(renamed.json()["extra"], Json::array({ 1 }));
}

TEST(ProjectRecords, ProjectsWithoutTimeSortLast)
{
    std::vector<Project> list { Project(Json { { "id", "none" } }),
        Project(Json { { "id", "old" }, { "updated", "2024-01-01T00:00:00Z" } }),
        Project(Json { { "id", "bad" }, { "updated", "yesterday" } }),
        Project(Json { { "id", "new" }, { "updated", "2025-06-01T10:00:00.250Z" } }) };
    sort_by_updated(list);
    EXPECT_EQ(list[0].id(), QStringLiteral("new"));
    EXPECT_EQ(list[1].id(), QStringLiteral("old"));
}

TEST(ProjectRecords, FileWireForms)
{
    EXPECT_EQ(FileData::from_json(Json { { "path", "a" } }), FileData::of_text({}));
    EXPECT_EQ(FileData::from_json(Json { { "path", "a" }, { "bin", true }, { "data", "" } }),
        FileData::of_bytes({}));
    EXPECT_EQ(FileData::from_json(Json { { "bin", true }, { "data", "AAEC" } }),
        FileData::of_bytes(QByteArray("\0\1\2", 3)));
    EXPECT_EQ(FileData::of_text(QStringLiteral("中")).size(), 3);
    const FileData bytes = FileData::of_bytes(QByteArray("\xff\x00", 2));
    EXPECT_EQ(FileData::from_json(bytes.to_json(QStringLiteral("x"))), bytes);
    EXPECT_EQ(bytes.to_json(QStringLiteral("x"))["bin"], true);
}

TEST(ProjectRecords, DecodeProjectDropsEntriesWithoutPath)
{
    const auto opened = decode_project(Json::parse(R"({"project":{"id":"p"},"files":[
        {"path":"a.js","text":"1"}, 5, {"text":"no path"}, {"path":"","text":"x"},
        {"path":"b.png","bin":true,"data":"AA=="}, {"path":"a.js","text":"2"}]})"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->project.id(), QStringLiteral("p"));
    ASSERT_EQ(opened->files.size(), 2u);
    EXPECT_EQ(opened->files.at(QStringLiteral("a.js")).text, QStringLiteral("2"));
    EXPECT_TRUE(opened->files.at(QStringLiteral("b.png")).is_binary());
    EXPECT_FALSE(decode_project(Json::parse(R"({"project":[]})")));
    EXPECT_FALSE(decode_project_text("not json"));
    EXPECT_FALSE(Projects::read_list(Json::parse(R"({"projects":{}})")));
    EXPECT_EQ(Projects::read_list(Json::parse(R"({"projects":[1,{"id":"a"}]})"))->size(), 1u);
}

} // namespace
} // namespace zrv::project
