/*
 * Pins down how project records, file entries and whole project documents are read from JSON,
 * along with size formatting and sorting by time. Reading is lenient about single fields and list
 * entries but strict about the project record: a document without a proper one is refused.
 * Documents can be read from a parsed tree or straight from text, and one test holds both readers
 * to the same result. Nothing here needs a service or an event loop.
 */
#include "app/core/project/project.h"
#include "app/core/project/projects.h"

#include <gtest/gtest.h>

namespace zrv::project {
namespace {

TEST(ProjectRecords, FmtSize)
{
    // The unit is chosen from the byte count before rounding. That is why 1048575, one byte short
    // of a megabyte, reads "1024.0 KB" and not "1.0 MB".
    const std::pair<qint64, const char*> cases[]
        = { { 0, "0 B" }, { 512, "512 B" }, { 1023, "1023 B" }, { 1024, "1.0 KB" },
              { 1536, "1.5 KB" }, { 1048575, "1024.0 KB" }, { 1048576, "1.0 MB" } };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(fmt_size(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(ProjectRecords, FieldsAreReadTolerantly)
{
    // A field of the wrong type reads as empty or zero instead of failing: the number as a name
    // gives an empty string and the text "3" gives no files. A fractional size is cut, so 12.9
    // becomes 12.
    const Project p(Json::parse(R"({"id":"p1","name":7,"size":12.9,"files":"3","extra":[1]})"));
    EXPECT_EQ(p.id(), QStringLiteral("p1"));
    EXPECT_EQ(p.name(), QString());
    EXPECT_EQ(p.size(), 12);
    EXPECT_EQ(p.files(), 0);
    EXPECT_FALSE(p.updated());
    // The copy takes the new name while the source keeps its own. Keys the class has no accessor
    // for, such as "extra", must survive the copy.
    const Project renamed = p.copy_with(Json { { "name", "新名字" } });
    EXPECT_EQ(renamed.name(), QStringLiteral("新名字"));
    EXPECT_EQ(p.name(), QString());
    EXPECT_EQ(renamed.json()["extra"], Json::array({ 1 }));
}

TEST(ProjectRecords, ProjectsWithoutTimeSortLast)
{
    // A time that cannot be parsed counts like a missing one. The order between "none" and "bad"
    // is left open, so only the first two places are checked.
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
    // The "bin" flag decides the kind, not the content: without it a missing text means an empty
    // text file, with it empty data means an empty binary file. The two must stay distinct.
    EXPECT_EQ(FileData::from_json(Json { { "path", "a" } }), FileData::of_text({}));
    EXPECT_EQ(FileData::from_json(Json { { "path", "a" }, { "bin", true }, { "data", "" } }),
        FileData::of_bytes({}));
    EXPECT_EQ(FileData::from_json(Json { { "bin", true }, { "data", "AAEC" } }),
        FileData::of_bytes(QByteArray("\0\1\2", 3)));
    // Size counts UTF-8 bytes, so this single character is 3.
    EXPECT_EQ(FileData::of_text(QStringLiteral("中")).size(), 3);
    // Neither byte survives as text: 0xff is invalid in UTF-8 and the zero would end a C string.
    // The round trip shows that binary content travels unharmed.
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
    // Of six entries the number, the one without a path and the one with an empty path are
    // dropped. The two a.js entries share one key and the later text wins, which leaves two files.
    ASSERT_EQ(opened->files.size(), 2u);
    EXPECT_EQ(opened->files.at(QStringLiteral("a.js")).text, QStringLiteral("2"));
    EXPECT_TRUE(opened->files.at(QStringLiteral("b.png")).is_binary());
    EXPECT_FALSE(decode_project(Json::parse(R"({"project":[]})")));
    EXPECT_FALSE(decode_project_text("not json"));
    EXPECT_FALSE(Projects::read_list(Json::parse(R"({"projects":{}})")));
    // An entry that is not an object is skipped, whereas a "projects" value that is not an array
    // refuses the whole list.
    EXPECT_EQ(Projects::read_list(Json::parse(R"({"projects":[1,{"id":"a"}]})"))->size(), 1u);
}

// The text reader takes the file list and the project record by different routes: both must
// read any document as the tree reader does, the record's keys in their order.
TEST(ProjectRecords, DecodeProjectTextReadsAsTheTreeReader)
{
    const char* documents[] = {
        R"({"project":{"name":"n","id":"p","z":{"b":1,"a":[2]}},"files":[
            {"path":"a.js","text":"1"}, 5, {"text":"no path"}, {"path":"","text":"x"},
            {"path":"b.png","bin":true,"data":"AA=="}, {"path":"a.js","text":"2"}]})",
        // Quotes, backslashes and brackets inside strings ahead of the record.
        R"({"files":[{"path":"q\"}{,\\","text":"\\\"project\":{\"id\":\"no\"}"}],"note":"}]",
            "project" : {"id":"p","name":"a \"b\" \\"}})",
        // The name written with an escape; a later "project" wins, as it does in a tree.
        R"({"pro\u006aect":{"id":"first"},"project":{"id":"second","v":[{"w":"}"}]}})",
        R"({"files":[],"project":{"id":"last"}})",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        const auto tree = decode_project(Json::parse(text));
        const auto read = decode_project_text(QByteArray(text));
        ASSERT_TRUE(tree);
        ASSERT_TRUE(read);
        // Comparing the dumped text makes a difference in key order fail as well as a difference
        // in value.
        EXPECT_EQ(read->project.json().dump(), tree->project.json().dump());
        EXPECT_EQ(read->files, tree->files);
    }
    // Besides broken text, these are a record of the wrong type, a missing record, an array at the
    // top level, and extra text after a complete document.
    const char* refused[] = { "not json", R"({"project":[]})", R"({"project":5,"files":[]})",
        R"({"files":[]})", R"([{"project":{"id":"p"}}])", R"({"project":{"id":"p"}} trailing)" };
    for (const char* text : refused)
        EXPECT_FALSE(decode_project_text(QByteArray(text))) << text;
    // Nesting past the reader's limit anywhere in the document is refused as unreadable.
    const QByteArray deep = QByteArray(R"({"project":{"id":"p"},"files":[{"path":"a","x":)")
        + QByteArray(300, '[') + QByteArray(300, ']') + "}]}";
    EXPECT_FALSE(decode_project_text(deep));
}

} // namespace
} // namespace zrv::project
