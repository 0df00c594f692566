/*
 * Checks the parts of a chat exchange one at a time: stream text cut into named JSON events, bytes
 * decoded to text across chunk borders, the short text shown for a tool call, the stored and sent
 * forms of a message, and the cache path of a chat. The parser tests compare events as flat
 * strings, so one comparison covers names, data and order. Parsers, streams and messages are built
 * afresh inside each test, but the chip test sets the language on the shared L10n instance.
 */
#include "app/core/agent/chat_cache.h"
#include "app/core/agent/chat_msg.h"
#include "app/core/agent/tool_chip.h"
#include "app/core/net/sse_reader.h"
#include "app/l10n/l10n.h"

#include "app/core/app/u8.h"
#include "tests/app/core/agent/agent_test_support.h"

#include <gtest/gtest.h>

namespace zrv::agent {
namespace {

using cloud::SseEvent;
using cloud::SseParser;

// Writes each event as name=compact JSON, so an event with an empty name shows as "={}". The data
// is dumped from the parsed value, which makes spacing and line breaks in the body irrelevant to
// the comparison.
std::vector<QString> names_and_data(const std::vector<SseEvent>& events)
{
    std::vector<QString> out;
    for (const SseEvent& event : events)
        out.push_back(event.name + u'=' + QString::fromStdString(event.data.dump()));
    return out;
}

std::vector<SseEvent> parse_whole(const QString& body)
{
    SseParser parser;
    std::vector<SseEvent> events = parser.add(body);
    // close() hands over a final block that no blank line ended. Without this step the "last block
    // without blank line" case would give a but lose b.
    for (SseEvent& last : parser.close())
        events.push_back(std::move(last));
    return events;
}

TEST(SseParser, BlocksGiveTheirEvents)
{
    struct Case {
        const char* name;
        const char* body;
        std::vector<const char*> expected;
    };
    // The table fixes these rules: one space after the colon is dropped and a second is kept; a
    // missing event line gives the name "message" while an empty one gives an empty name; only
    // data that parses to a JSON object makes an event. A block with bad JSON is dropped alone,
    // and the next block is still read.
    const Case cases[] = {
        { "named", "event: text\ndata: {\"text\":\"a\"}\n\n", { "text={\"text\":\"a\"}" } },
        { "no space after colon", "event:text\ndata:{\"a\":1}\n\n", { "text={\"a\":1}" } },
        { "second space kept", "event:  x\ndata: {}\n\n", { " x={}" } },
        { "no event line", "data: {\"a\":1}\n\n", { "message={\"a\":1}" } },
        { "crlf", "event: a\r\ndata: {}\r\n\r\n", { "a={}" } },
        // A lone carriage return is no line break: the two lines run together.
        { "lone cr", "event: a\rdata: {}\n\n", {} },
        { "data split over lines", "data: {\"a\":\ndata: 1}\n\n", { "message={\"a\":1}" } },
        { "empty event name", "event:\ndata: {}\n\n", { "={}" } },
        { "second name wins", "event: a\nevent: b\ndata: {}\n\n", { "b={}" } },
        { "comments only", ": hi\n: there\n\n", {} },
        { "event without data", "event: a\n\n", {} },
        { "list data", "data: [1]\n\ndata: {\"b\":2}\n\n", { "message={\"b\":2}" } },
        { "bare word and number", "data: hi\n\ndata: 3\n\n", {} },
        { "id and retry ignored", "id: 7\nretry: 10\nevent: a\ndata: {}\n\n", { "a={}" } },
        { "last block without blank line", "event: a\ndata: {}\n\nevent: b\ndata: {}",
            { "a={}", "b={}" } },
        { "bad json", "data: {oops\n\nevent: ok\ndata: {}\n\n", { "ok={}" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> expected;
        for (const char* e : c.expected)
            expected.push_back(u8(e));
        EXPECT_EQ(names_and_data(parse_whole(u8(c.body))), expected);
    }
}

// However the body is cut into chunks, the same events come out in the same order.
TEST(SseParser, SplittingTheBodyChangesNothing)
{
    // Mixes what a cut can hurt: non-ASCII text, a comment block, CRLF, data over two lines and an
    // end without a blank line. The ping gives no event, which leaves text, tool, step and text.
    const QString body = u8("event: text\ndata: {\"text\":\"你好\"}\n\n: ping\n\nevent: tool\r\n"
                            "data: {\"name\":\"read_file\",\n"
                            "data: \"paths\":[\"a.js\"]}\r\n\r\nevent: step\ndata: {}\n\n"
                            "event: text\ndata: {\"text\":\"end\"}");
    const std::vector<QString> whole = names_and_data(parse_whole(body));
    // Fixes the reference first. If parsing gave nothing at all, every cut below would match an
    // empty list and pass.
    ASSERT_EQ(whole.size(), 4u);
    // The first cut visits every position, so it also falls between \r and \n and inside field
    // names. The second moves on from it in steps of 7 to limit the number of pairs. Where a
    // equals b the middle chunk is empty, which must change nothing either.
    for (qsizetype a = 0; a <= body.size(); ++a) {
        for (qsizetype b = a; b <= body.size(); b += 7) {
            SseParser parser;
            std::vector<SseEvent> events = parser.add(body.left(a));
            for (SseEvent& e : parser.add(body.mid(a, b - a)))
                events.push_back(std::move(e));
            for (SseEvent& e : parser.add(body.mid(b)))
                events.push_back(std::move(e));
            for (SseEvent& e : parser.close())
                events.push_back(std::move(e));
            ASSERT_EQ(names_and_data(events), whole) << a << "," << b;
        }
    }
}

// One large event arrives whole whatever the chunk size; a block above the cap ends the parse
// after the events before it.
TEST(SseParser, LargeEventsComeWholeAndOneAboveTheCapEndsTheParse)
{
    // Longer than the 64 * 1024 chunk, so the event spans five chunks there. With chunks of one
    // character add() runs over 300,000 times, which gets very slow if each call scans all the
    // buffered text again.
    const QString text(300'000, u'x');
    const QString body
        = u8("event: text\ndata: {\"text\":\"") + text + u8("\"}\n\nevent: end\ndata: {}\n\n");
    for (const qsizetype chunk : { qsizetype(1), qsizetype(64 * 1024) }) {
        SCOPED_TRACE(chunk);
        SseParser parser;
        std::vector<SseEvent> events;
        for (qsizetype at = 0; at < body.size(); at += chunk)
            for (SseEvent& e : parser.add(body.mid(at, chunk)))
                events.push_back(std::move(e));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].data["text"].get<std::string>(), text.toStdString());
        EXPECT_EQ(events[1].name, u8("end"));
        // Ties the default cap to this test: it has to stay above the size of this event.
        EXPECT_FALSE(parser.overflowed());
    }

    // The finished event a is returned by the same add() that begins the unfinished block, so the
    // later overflow can't take it back.
    SseParser parser;
    EXPECT_EQ(parser.add(u8("event: a\ndata: {}\n\nevent: text\ndata: {\"text\":\"")).size(), 1u);
    const QString piece(64 * 1024, u'y');
    // Enough pieces to pass the cap: one extra for the division rounding down and one to spare. A
    // cap of 1,000,000 would give 15 + 2 = 17 pieces, or 1,114,112 characters. The bound also ends
    // the loop if overflowed() never turns true.
    const qsizetype most = SseParser::kDefaultBlockMax / piece.size() + 2;
    for (qsizetype fed = 0; fed < most && !parser.overflowed(); ++fed)
        EXPECT_TRUE(parser.add(piece).empty());
    EXPECT_TRUE(parser.overflowed());
    // Overflow is final. This text would close the big block and add a complete event b, yet
    // neither comes out, and close() has nothing left to give.
    EXPECT_TRUE(parser.add(u8("\"}\n\nevent: b\ndata: {}\n\n")).empty());
    EXPECT_TRUE(parser.close().empty());
}

TEST(Utf8Stream, JoinsSplitCharactersAndRefusesMalformedInput)
{
    // Nine bytes: a, a three-byte character, a four-byte one and z. The loop cuts at all ten
    // positions; at cut 2 the first feed gives "a" and holds back \xe4 until the rest arrives.
    const QByteArray text = QByteArray("a\xe4\xbd\xa0\xf0\x9f\x98\x80z");
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        cloud::Utf8Stream stream;
        QString out = stream.feed(text.left(cut)).text;
        out += stream.feed(text.mid(cut)).text;
        EXPECT_EQ(out, u8("a你😀z")) << cut;
        EXPECT_TRUE(stream.complete());
    }
    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    // The overlong pair would spell "/" in two bytes, the surrogate is U+D800, and the four-byte
    // entry is U+110000, one past the last code point. In the last entry A is written \x41 because
    // a plain A after \xe4 would be read as part of that hex escape.
    const Bad bad[] = {
        { "stray continuation", QByteArray("\x80") },
        { "overlong", QByteArray("\xc0\xaf") },
        { "surrogate", QByteArray("\xed\xa0\x80") },
        { "past U+10FFFF", QByteArray("\xf4\x90\x80\x80") },
        { "lead then ascii", QByteArray("\xe4\x41") },
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        cloud::Utf8Stream stream;
        const auto fed = stream.feed(QByteArray("ok") + b.bytes + "more");
        EXPECT_TRUE(fed.malformed);
        // What came before the fault is kept; nothing after it, now or later.
        EXPECT_EQ(fed.text, u8("ok"));
        // The fault sticks to the stream: even plain ASCII is refused afterwards.
        EXPECT_TRUE(stream.feed("fine").malformed);
        EXPECT_FALSE(stream.complete());
    }
    // A character that is only cut short is not malformed. Its bytes wait for more input, and
    // complete() is how a caller learns that the stream ended in the middle of one.
    cloud::Utf8Stream cut;
    EXPECT_EQ(cut.feed(QByteArray("a\xe4\xbd")).text, u8("a"));
    EXPECT_FALSE(cut.complete());
}

TEST(ToolChip, ChipTexts)
{
    // The expected texts are Chinese, so the language can't be left to the machine running the
    // test.
    app::L10n::instance().init(QLocale(u8("zh_CN")));
    using Json = cloud::Json;
    const std::string long_command(70, 'x');
    struct Case {
        const char* name;
        Json data;
        const char* expected;
    };
    // "args" may be an object or JSON text, and the text may stop midway, as in the streaming
    // case. Tools without a wording of their own show their name, and an empty chip is a valid
    // result. Typed text is cut at 12 graphemes: the family emoji counts as one, so 11 letters, a
    // to k, follow it.
    const Case cases[] = {
        { "command from json text",
            { { "name", "local_run_command" }, { "args", "{\"command\":\"npm test\"}" } },
            "$ npm test" },
        { "command cut at 60",
            { { "name", "local_run_command" }, { "args", { { "command", long_command } } } },
            nullptr },
        { "arguments still streaming",
            { { "name", "local_run_command" }, { "args", "{\"command\": \"echo \\\"hi" } },
            "$ echo \"hi" },
        { "swipe without dy", { { "name", "preview_swipe" }, { "args", Json::object() } },
            "滑动 0" },
        { "navigate back", { { "name", "preview_navigate" }, { "args", { { "url", "back" } } } },
            "返回" },
        { "navigate page", { { "name", "preview_navigate" }, { "args", { { "url", "pages/a" } } } },
            "跳到 pages/a" },
        { "path from paths", { { "name", "local_read_file" }, { "paths", { "/tmp/x" } } },
            "读本机文件 /tmp/x" },
        { "two paths", { { "name", "read_file" }, { "paths", { "a.js", "b.js" } } },
            "读 a.js\n读 b.js" },
        { "write gives none", { { "name", "write_file" }, { "paths", { "a.js" } } }, "" },
        { "delete gives none", { { "name", "delete_file" } }, "" },
        { "query", { { "name", "grep" }, { "query", "foo" } }, "搜索 foo" },
        { "list files", { { "name", "list_files" } }, "列出文件" },
        { "unknown name", { { "name", "think_hard" } }, "think_hard" },
        { "local mcp falls back", { { "name", "local_mcp_fs_read" } }, "local_mcp_fs_read" },
        { "outside mcp", { { "name", "mcp_github_issue" } }, "调用外部工具 github_issue" },
        { "typed text cut on graphemes",
            { { "name", "preview_type" },
                { "args", { { "text", "👨‍👩‍👧‍👦abcdefghijklmn" } } } },
            "输入「👨‍👩‍👧‍👦abcdefghijk」" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chip = tool_chip(c.data);
        if (c.expected) {
            EXPECT_EQ(chip, u8(c.expected));
        } else {
            // A null expectation marks the long command: 70 characters are cut to 60, and the
            // leading "$ " is not counted.
            EXPECT_EQ(chip, QStringLiteral("$ ") + QString(60, u'x'));
        }
    }
}

TEST(ChatMsg, StoredAndPayloadForms)
{
    using Json = cloud::Json;
    // An empty object is valid input: the role falls back to assistant, and unset fields are left
    // out when it is written again.
    ChatMsg empty = ChatMsg::from_json(Json::object()).value();
    EXPECT_EQ(empty.role, u8("assistant"));
    EXPECT_EQ(empty.to_json().dump(), R"({"role":"assistant","content":""})");

    ChatMsg reply;
    // The content and the "say" text are each one character over their stored limits of 20000 and
    // 4000. The third cell of the chip row keeps all 5000.
    reply.content = QString(20001, u'a');
    reply.proc
        = { { u8("say"), QString(4001, u'b') }, { u8("chip"), u8("t"), QString(5000, u'c') } };
    reply.files = { { u8("f"), u8("改 a.js"), u8("a.js") }, { u8("d"), u8("删 b.js") } };
    reply.seq = 3;
    reply.failed = true;
    reply.ms = 12;
    const Json stored = reply.to_json();
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        keys.push_back(it.key());
    // Compares order as well as presence, so it relies on Json keeping keys in the order they were
    // inserted.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "role", "content", "proc", "files", "seq", "failed", "ms" }));
    EXPECT_EQ(stored["content"].get<std::string>().size(), 20000u);
    EXPECT_EQ(stored["proc"][0][1].get<std::string>().size(), 4000u);
    EXPECT_EQ(stored["proc"][1][2].get<std::string>().size(), 5000u);
    // The payload keeps the whole content and names the files changed.
    const QString payload
        = QString::fromStdString(reply.to_payload()["content"].get<std::string>());
    EXPECT_TRUE(payload.endsWith(u8("\n\n（这一轮改了：改 a.js、删 b.js）")));
    EXPECT_EQ(payload.size(), 20001 + u8("\n\n（这一轮改了：改 a.js、删 b.js）").size());

    // Cuts fall on code points: a character outside the BMP is never split in half.
    ChatMsg emoji;
    // This is 20001 code points but 20003 UTF-16 units. Cutting at 20000 units would leave half of
    // the first emoji; counting code points keeps it whole and drops the second.
    emoji.content = QString(19999, u'a') + u8("😀😀");
    const QString cut = QString::fromStdString(emoji.to_json()["content"].get<std::string>());
    EXPECT_EQ(cut, QString(19999, u'a') + u8("😀"));

    ChatMsg user;
    user.role = u8("user");
    user.content = u8("hi");
    user.shown = u8("hi");
    user.images = { u8("data:image/png;base64,AA") };
    // Images go into the payload but not the stored form, and a shown text equal to the content is
    // not stored.
    EXPECT_FALSE(user.to_json().contains("shown"));
    EXPECT_FALSE(user.to_json().contains("images"));
    EXPECT_EQ(user.to_payload().dump(),
        R"({"role":"user","images":["data:image/png;base64,AA"],"content":"hi"})");

    // Reading is lenient about details: entries of the wrong shape ("skip", "bare") are dropped, 3
    // becomes "3", null becomes empty text, 2.9 becomes 2, and a plan that isn't a boolean reads
    // as false. Content that isn't text makes the whole message an error.
    const Json odd = Json::parse(R"({"role":"user","content":"x","atts":[{"n":3,"z":null},"skip"],
        "proc":[["say","a","b"],"bare",[1,null]],"seq":2.9,"plan":"yes"})");
    ChatMsg read = ChatMsg::from_json(odd).value();
    ASSERT_EQ(read.proc.size(), 2u);
    EXPECT_EQ(read.proc[1], (Row { u8("1"), u8("") }));
    ASSERT_EQ(read.atts.size(), 1u);
    EXPECT_EQ(read.atts[0].value(u8("n")), u8("3"));
    EXPECT_EQ(read.atts[0].value(u8("z")), u8(""));
    EXPECT_EQ(read.seq, 2);
    EXPECT_FALSE(read.plan);
    EXPECT_TRUE(ChatMsg::from_json(Json::parse(R"({"content":5})")).is_error());
}

TEST(ChatCache, FileNamesAreOneSafeSegment)
{
    ChatCache cache([] { return u8("/c"); });
    // An empty chat id still needs a file name, so it becomes "_".
    EXPECT_EQ(cache.file_of(u8("p1"), QString()), u8("/c/p1/_.json"));
    EXPECT_EQ(cache.file_of(u8("p1"), u8("a/b")), cache.file_of(u8("p1"), u8("a:b")));
    // Dots and slashes each turn into one underscore, so "../x" gives "___x" and can't climb out
    // of the cache folder. The price is that different ids can share a file, as a/b and a:b do
    // above.
    EXPECT_EQ(cache.file_of(u8("../x"), u8("..")), u8("/c/___x/__.json"));
}

} // namespace
} // namespace zrv::agent
