/*
 * Sends file operations by name with JSON arguments to sandboxes and compares the JSON answers,
 * then looks at the disk to see what really changed. Most tests run a table on one sandbox, where
 * later rows depend on files left by earlier ones. Descriptors belong to an owner number while
 * files belong to the shared roots, which the tests combine to tell the two apart. The quota and
 * the descriptor counter are set outside any sandbox, so tests that set a quota reset it before
 * they end. Threads and child processes cover sharing, limits and interruption.
 */
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/wxfs/extra.h"
#include "engine/wxfs/ops.h"
#include "tests/engine/wxfs/sandbox.h"

namespace zrv::wxfs {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;
using testing::Sandbox;

// Holds plain pointers, so a string built for a step must outlive the run. Temporaries inside a
// run_steps call do, since they last until the end of the full expression.
struct Step {
    const char* op;
    const char* args;
    const char* want;
};

// Runs the steps in order on one sandbox, each answer compared whole.
void run_steps(const Sandbox& box, std::initializer_list<Step> steps)
{
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.op) + " " + s.args);
        // A mismatch is recorded but the run goes on, so one wrong step can make the later ones
        // that build on it fail too.
        EXPECT_EQ(box.call(s.op, s.args), s.want);
    }
}

TEST(FileOps, EnvelopeArgumentsAndPayloads)
{
    Sandbox box;
    // Order matters: the number 123 is stored as the text "123", then several refused writes
    // follow, and reading "123" again shows that they left the file alone. Base64 data here must
    // be padded, so "aGk" is invalid. In the ten digits, position 8 with length 5 stops at the end
    // with "89"; position 2.9 is cut to 2, the text length "5" is ignored, and -1 reads from the
    // start.
    run_steps(box,
        {
            { "readfile", "{}", R"({"err":"unknown operation readfile","ok":false})" },
            { "", "{}", R"({"err":"unknown operation ","ok":false})" },
            { "stat", "not json", R"({"err":"no such file or directory, stat ","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://usr/n","data":123})", R"({"ok":true})" },
            { "readFile", R"({"filePath":"wxfile://usr/n","encoding":"utf8"})",
                R"({"data":"123","ok":true})" },
            { "writeFile", R"({"filePath":"wxfile://usr/n","data":{"x":1}})",
                R"({"err":"invalid data","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://usr/n","data":{"__raw":true}})",
                R"({"err":"invalid data","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://usr/n","data":{"__b64":"aGk"}})",
                R"({"err":"invalid data","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://usr/n","data":"x","encoding":"utf7"})",
                R"({"err":"invalid encoding \"utf7\"","ok":false})" },
            { "readFile", R"({"filePath":"wxfile://usr/n","encoding":"utf8"})",
                R"({"data":"123","ok":true})" },
            { "writeFile", R"({"filePath":"wxfile://usr/d","data":{"__b64":"MDEyMzQ1Njc4OQ=="}})",
                R"({"ok":true})" },
            { "readFile",
                R"({"filePath":"wxfile://usr/d","position":2,"length":3,"encoding":"utf8"})",
                R"({"data":"234","ok":true})" },
            { "readFile",
                R"({"filePath":"wxfile://usr/d","position":8,"length":5,"encoding":"utf8"})",
                R"({"data":"89","ok":true})" },
            { "readFile", R"({"filePath":"wxfile://usr/d","position":20})",
                R"({"b64":"","ok":true})" },
            { "readFile", R"({"filePath":"wxfile://usr/d","position":2.9,"length":"5"})",
                R"({"b64":"MjM0NTY3ODk=","ok":true})" },
            { "readFile", R"({"filePath":"wxfile://usr/d","position":-1,"length":2})",
                R"({"b64":"MDE=","ok":true})" },
            { "readFile", R"({"filePath":"wxfile://usr"})",
                R"({"err":"illegal operation on a directory, open wxfile://usr","ok":false})" },
            { "readFile", R"({"filePath":"wxfile://usr/none"})",
                R"({"err":"no such file or directory, open wxfile://usr/none","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://tmp/a","data":"x"})",
                R"({"err":"permission denied, open wxfile://tmp/a","ok":false})" },
            { "writeFile", R"({"filePath":"data/a","data":"x"})",
                R"({"err":"permission denied, open data/a","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://usr","data":"x"})",
                R"j({"err":"Is a directory (os error 21), open wxfile://usr","ok":false})j" },
            { "appendFile", R"({"filePath":"wxfile://usr/none","data":"x"})",
                R"({"err":"no such file or directory, open wxfile://usr/none","ok":false})" },
        });
    // Writing to the area's own path must fail without replacing the folder by a file.
    EXPECT_TRUE(fs::is_directory(box.usr()));
}

TEST(FileOps, PathOperationsAndTheirErrors)
{
    Sandbox box;
    put(box.package() / "data/p.txt", "package");
    // Each group builds on the one before. A recursive mkdir makes missing parents but still
    // reports a folder that exists. Removing a folder with contents needs the recursive flag, and
    // unlink refuses folders altogether. The package can be read and copied from. Truncating
    // "package" to 3 leaves "pac". The digest is MD5 unless another is named, and the upper-case
    // "SHA1" is accepted.
    run_steps(box,
        {
            { "mkdir", R"({"dirPath":"wxfile://usr/x/y"})",
                R"({"err":"no such file or directory, mkdir wxfile://usr/x/y","ok":false})" },
            { "mkdir", R"({"dirPath":"wxfile://usr/x/y","recursive":true})", R"({"ok":true})" },
            { "mkdir", R"({"dirPath":"wxfile://usr/x/y","recursive":true})",
                R"({"err":"file already exists wxfile://usr/x/y","ok":false})" },
            { "writeFile", R"({"filePath":"wxfile://usr/x/y/c.txt","data":"c"})",
                R"({"ok":true})" },
            { "writeFile", R"({"filePath":"wxfile://usr/x/a.txt","data":"a"})", R"({"ok":true})" },
            { "readdir", R"({"dirPath":"wxfile://usr/x"})",
                R"({"files":["a.txt","y"],"ok":true})" },
            { "readdir", R"({"dirPath":"wxfile://usr/x/a.txt"})",
                R"({"err":"not a directory wxfile://usr/x/a.txt","ok":false})" },
            { "readdir", R"({"dirPath":"wxfile://usr/q"})",
                R"({"err":"no such file or directory, scandir wxfile://usr/q","ok":false})" },
            { "unlink", R"({"filePath":"wxfile://usr/x/y"})",
                R"({"err":"operation not permitted, unlink wxfile://usr/x/y","ok":false})" },
            { "rmdir", R"({"dirPath":"wxfile://usr/x"})",
                R"({"err":"directory not empty wxfile://usr/x","ok":false})" },
            { "rmdir", R"({"dirPath":"wxfile://usr/x/a.txt"})",
                R"({"err":"not a directory wxfile://usr/x/a.txt","ok":false})" },
            { "access", R"({"path":"wxfile://usr/nope"})",
                R"({"err":"no such file or directory, access wxfile://usr/nope","ok":false})" },
            { "access", R"({"path":"data/p.txt"})", R"({"ok":true})" },
            { "copyFile", R"({"srcPath":"data/p.txt","destPath":"wxfile://usr/x/p.txt"})",
                R"({"ok":true})" },
            { "rename", R"({"oldPath":"wxfile://usr/x/p.txt","newPath":"wxfile://usr/p2.txt"})",
                R"({"ok":true})" },
            { "truncate", R"({"filePath":"wxfile://usr/p2.txt","length":3})", R"({"ok":true})" },
            { "readFile", R"({"filePath":"wxfile://usr/p2.txt","encoding":"latin1"})",
                R"({"data":"pac","ok":true})" },
            { "truncate", R"({"filePath":"wxfile://usr/none"})",
                R"({"err":"no such file or directory, open wxfile://usr/none","ok":false})" },
            { "getFileInfo", R"({"filePath":"data/p.txt","digestAlgorithm":"SHA1"})",
                R"({"digest":"582681c2eae02b3f3d399c0c26d321560f6c567a","ok":true,"size":7})" },
            { "getFileInfo", R"({"filePath":"data/p.txt"})",
                R"({"digest":"efe90a8e604a7c840e88d03a67f6b7d8","ok":true,"size":7})" },
            { "getFileInfo", R"({"filePath":"data/p.txt","digestAlgorithm":"sha256"})",
                R"({"err":"invalid digestAlgorithm \"sha256\"","ok":false})" },
            { "rmdir", R"({"dirPath":"wxfile://usr/x","recursive":true})", R"({"ok":true})" },
            { "unlink", R"({"filePath":"wxfile://usr/p2.txt"})", R"({"ok":true})" },
            { "unlink", R"({"filePath":"wxfile://usr/p2.txt"})",
                R"({"err":"no such file or directory, unlink wxfile://usr/p2.txt","ok":false})" },
        });

    // The folders a path names are followed through links that stay inside the user area and
    // refused through links that leave it, whichever operation makes them.
    const fs::path outside = box.dir / "outside";
    // This folder lies outside the user area and must stay empty to the end of the test.
    fs::create_directories(outside);
    fs::create_directories(box.usr() / "sub");
    fs::create_symlink(outside, box.usr() / "out_abs");
    // A relative link whose target is inside the area, the counterpart of the absolute one that
    // leaves it.
    fs::create_symlink("sub", box.usr() / "in");
    // One stored entry, z.txt holding "z".
    put(box.usr() / "z.zip",
        std::string_view("PK\x03\x04\x14\x00\x00\x00\x00\x00\xb7\xaa\x9e\x5d\xaf\x77\xd2\x62"
                         "\x01\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00z.txtz"
                         "PK\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\xb7\xaa\x9e\x5d\xaf\x77"
                         "\xd2\x62\x01\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00\x00\x00"
                         "\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00z.txt"
                         "PK\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x33\x00\x00\x00\x24\x00"
                         "\x00\x00\x00\x00",
            109));
    // The archive's length is given because its bytes contain zeros: 36 for the entry, 51 for the
    // directory and 22 for the end record make 109. These two files are separate sources because a
    // successful save from tmp moves its source.
    put(box.files() / "tmp/s1.txt", "s1");
    put(box.files() / "tmp/s2.txt", "s2");
    // Refused and accepted cases come in pairs, one through each link. The missing folders below
    // the inner link are created on the way. A refused save names the temporary file in its error,
    // not the target.
    run_steps(box,
        {
            { "mkdir", R"({"dirPath":"wxfile://usr/out_abs/d","recursive":true})",
                R"({"err":"no such file or directory, mkdir wxfile://usr/out_abs/d","ok":false})" },
            { "mkdir", R"({"dirPath":"wxfile://usr/in/x/y","recursive":true})", R"({"ok":true})" },
            { "unzip",
                R"({"zipFilePath":"wxfile://usr/z.zip","targetPath":"wxfile://usr/out_abs/t"})",
                R"({"err":"no such file or directory, unzip wxfile://usr/out_abs/t","ok":false})" },
            { "unzip", R"({"zipFilePath":"wxfile://usr/z.zip","targetPath":"wxfile://usr/in/t"})",
                R"({"ok":true})" },
            { "saveFile",
                R"({"tempFilePath":"wxfile://tmp/s1.txt","filePath":"wxfile://usr/out_abs/new/s.txt"})",
                R"({"err":"no such file or directory, saveFile wxfile://tmp/s1.txt","ok":false})" },
            { "saveFile",
                R"({"tempFilePath":"wxfile://tmp/s2.txt","filePath":"wxfile://usr/in/new/s.txt"})",
                R"({"ok":true,"savedFilePath":"wxfile://usr/in/new/s.txt"})" },
        });
    // Checks the real folder behind the link, so the files are known to have landed there.
    EXPECT_TRUE(fs::is_directory(box.usr() / "sub/x/y"));
    EXPECT_EQ(get(box.usr() / "sub/t/z.txt"), "z");
    EXPECT_EQ(get(box.usr() / "sub/new/s.txt"), "s2");
    // An error answer alone would not show that no folder was made through the link before the
    // refusal.
    EXPECT_TRUE(fs::is_empty(outside));
}

// Two downloads of two owners write into one user area at once, block by block: the area's
// ledger lets through what fits and refuses the rest, and every byte comes back when the
// downloads end, finished or not. The threads also give the sanitizers the ledger's locking.
TEST(FileOps, DownloadsShareTheLedgerOfTheirArea)
{
    Sandbox box;
    extra::set_quota_for_testing(100'000);
    (void)box.call("access", R"({"path":"wxfile://usr"})");
    // One slot per thread: each writes its own slot and the main thread reads them after joining,
    // so no lock is needed.
    struct Ended {
        bool finished { false };
        std::string error;
    };
    Ended outcomes[2];
    std::vector<std::thread> writers;
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 2; ++i)
        writers.emplace_back([&, i] {
            auto target = resolve("wxfile://usr/d" + std::to_string(i), box.context.roots);
            auto file = ops::DownloadFile::create(*target, "wxfile://usr/d" + std::to_string(i));
            ASSERT_TRUE(file.is_ok()) << file.error().text;
            const std::vector<uint8_t> block(1000, uint8_t('a' + i));
            // Sixty blocks of 1000 make 60,000 bytes per download, so either fits alone and the
            // two together do not.
            for (int n = 0; n < 60; ++n)
                if (auto w = file.value()->write(block); w.is_error()) {
                    outcomes[i].error = w.error().text;
                    // Leaving without finish destroys the unfinished file object, and the checks
                    // below expect its bytes to be given back and no file to remain.
                    return;
                }
            auto done = file.value()->finish();
            outcomes[i].finished = done.is_ok();
        });
    for (auto& w : writers)
        w.join();
    // 120,000 bytes were offered to an area of 100,000: one download at least was refused.
    const int finished = int(outcomes[0].finished) + int(outcomes[1].finished);
    // Both can fail: if they advance evenly to 50,000 each, the area is full and the next block of
    // either is refused.
    EXPECT_LE(finished, 1);
    for (const Ended& o : outcomes)
        if (!o.finished) {
            EXPECT_EQ(o.error, extra::kQuotaText);
        }
    const uint64_t used = extra::usr_bytes::walk(box.usr());
    // The size on disk must match the finished downloads alone, and the room left must agree with
    // it, so bytes held for a refused download were released.
    EXPECT_EQ(used, uint64_t(finished) * 60'000);
    EXPECT_EQ(extra::room(box.usr()), 100'000 - used);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(box.usr()))
        names.push_back(e.path().filename().string());
    // Counting names also catches an empty leftover, which the size check could not see.
    EXPECT_EQ(names.size(), size_t(finished)) << ::testing::PrintToString(names);
    // Resets the shared quota so that later tests do not run under this small one.
    extra::set_quota_for_testing(std::nullopt);
}

TEST(FileOps, ListingsInByteOrderAndStats)
{
    Sandbox box;
    // Created out of order on purpose. Upper case sorts first by byte value, "B" being 0x42 and
    // "a" 0x61.
    for (const char* name : { "b", "a", "B" })
        put(box.usr() / "l" / name, "12");
    put(box.usr() / "w/a.txt", "");
    put(box.usr() / "w/b/c.txt", "xyz");
    EXPECT_EQ(box.call("readdir", R"({"dirPath":"wxfile://usr/l"})"),
        R"({"files":["B","a","b"],"ok":true})");
    // The listed paths are relative to the folder asked about, which itself appears as "/".
    const std::string list = box.call("stat", R"({"path":"wxfile://usr/w","recursive":true})");
    // Paths depth first, each folder before its contents.
    size_t at = 0;
    for (const char* path :
        { R"("path":"/")", R"("path":"/a.txt")", R"("path":"/b")", R"("path":"/b/c.txt")" }) {
        // Each search starts where the last match was found, so the paths must appear in this
        // order and not merely be present.
        size_t next = list.find(path, at);
        ASSERT_NE(next, std::string::npos) << path << " in " << list;
        at = next;
    }
    EXPECT_NE(list.find(R"("isDir":false,"lastAccessedTime":)"), std::string::npos);
    // Modes are decimal: 33188 is octal 100644, a regular file, and 16877 is octal 40755, a
    // folder. Folders report size 0 whatever the disk says.
    EXPECT_NE(list.find(R"("mode":33188,"size":3})"), std::string::npos);
    EXPECT_NE(list.find(R"("mode":16877,"size":0})"), std::string::npos);
    const std::string one
        = box.call("stat", R"({"path":"wxfile://usr/w/b/c.txt","recursive":true})");
    // For a single file the recursive flag changes nothing: the answer is one object, not a list.
    EXPECT_EQ(one.rfind(R"({"ok":true,"stats":{"isDir":false,)", 0), 0u) << one;
}

TEST(FileOps, DescriptorsBelongToTheirOwner)
{
    Sandbox box(101);
    Sandbox other(202);
    // Both owners now see the same files, so a refusal can come only from who holds the
    // descriptor.
    other.context.roots = box.context.roots;
    put(box.usr() / "four", "abcd");
    put(box.files() / "tmp/x", "t");
    // Takes the descriptor out of the reply; the searched key with its quotes is 6 characters
    // long. A failed open returns the whole reply, so the error text shows up in whatever check
    // uses it.
    const auto open = [&](const Sandbox& who, const char* args) {
        std::string r = who.call("open", args);
        size_t q = r.find("\"fd\":\"");
        return q == std::string::npos ? r : r.substr(q + 6, r.find('"', q + 6) - q - 6);
    };
    const std::string fd = open(box, R"({"filePath":"wxfile://usr/four","flag":"r+"})");
    const std::string theirs = open(other, R"({"filePath":"wxfile://usr/four"})");
    // An error reply begins with a brace and would be found at index 0, so this makes sure that a
    // number came back.
    ASSERT_NE(fd.find_first_not_of("0123456789"), 0u) << fd;
    const std::string f = R"("fd":")" + fd + "\"";
    const std::string plus = R"("fd":"+)" + fd + "\"";
    struct Case {
        const Sandbox* who;
        std::string op;
        std::string args;
        std::string want;
    };
    // The rows share one file and run in order: writing "XY" at 1 turns "abcd" into "aXYd", fstat
    // still sees 4 bytes, and the cut to 2 leaves "aX". A descriptor must be text, so the number 1
    // is refused, while "+1" would do for "1". Permission is checked before the flag: "x" is an
    // invalid flag in the user area but "permission denied" in tmp.
    const Case cases[] = {
        { &box, "read", "{" + f + R"(,"length":10,"position":0})",
            R"({"b64":"YWJjZA==","bytesRead":4,"ok":true})" },
        { &box, "read", "{" + f + R"(,"length":10,"position":100})",
            R"({"b64":"","bytesRead":0,"ok":true})" },
        { &box, "read", "{" + plus + R"(,"position":0})", R"({"b64":"","bytesRead":0,"ok":true})" },
        { &box, "read", R"({"fd":1,"length":1})", R"({"err":"bad file descriptor","ok":false})" },
        { &box, "read", R"({"fd":"-1","length":1})",
            R"({"err":"bad file descriptor","ok":false})" },
        { &box, "write", "{" + f + R"(,"data":"XY","position":1})",
            R"({"bytesWritten":2,"ok":true})" },
        { &box, "fstat", "{" + f + "}", "" },
        { &box, "ftruncate", "{" + f + R"(,"length":2})", R"({"ok":true})" },
        { &other, "read", "{" + f + R"(,"length":1})",
            R"({"err":"bad file descriptor","ok":false})" },
        { &other, "close", "{" + f + "}", R"({"err":"bad file descriptor","ok":false})" },
        { &box, "open", R"({"filePath":"wxfile://tmp/x","flag":"r+"})",
            R"({"err":"permission denied, open wxfile://tmp/x","ok":false})" },
        { &box, "open", R"({"filePath":"wxfile://tmp/x","flag":"x"})",
            R"({"err":"permission denied, open wxfile://tmp/x","ok":false})" },
        { &box, "open", R"({"filePath":"wxfile://usr/four","flag":"x"})",
            R"({"err":"invalid flag \"x\"","ok":false})" },
        { &box, "open", R"({"filePath":"wxfile://usr/four","flag":"rs+"})",
            R"({"err":"invalid flag \"rs+\"","ok":false})" },
        { &box, "open", R"({"filePath":"wxfile://usr/four","flag":"wx"})",
            R"({"err":"file already exists wxfile://usr/four","ok":false})" },
        { &box, "open", R"({"filePath":"data/none"})",
            R"({"err":"no such file or directory, open data/none","ok":false})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op + " " + c.args);
        const std::string got = c.who->call(c.op, c.args);
        // An empty expectation marks fstat, whose answer is searched for its size rather than
        // compared whole.
        if (c.want.empty())
            EXPECT_NE(got.find(R"("size":4)"), std::string::npos) << got;
        else
            EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(get(box.usr() / "four"), "aX");

    // A descriptor opened for writing only refuses reads with the system's text; appending
    // ignores the position.
    const std::string w = open(box, R"({"filePath":"wxfile://usr/app","flag":"a"})");
    EXPECT_EQ(box.call("write", R"({"fd":")" + w + R"(","data":"12"})"),
        R"({"bytesWritten":2,"ok":true})");
    EXPECT_EQ(box.call("write", R"({"fd":")" + w + R"(","data":"3","position":0})"),
        R"({"bytesWritten":1,"ok":true})");
    EXPECT_EQ(box.call("read", R"({"fd":")" + w + R"(","length":1})"),
        R"j({"err":"Bad file descriptor (os error 9)","ok":false})j");
    EXPECT_EQ(get(box.usr() / "app"), "123");

    // A counter that comes round to a descriptor still open skips it instead of replacing it.
    ops::set_fd_counter_for_testing(uint32_t(std::stoul(fd)) - 1);
    const std::string next = open(box, R"({"filePath":"wxfile://usr/four"})");
    // 1, 2 and 3 are open here (this owner's, the other owner's, the appending one).
    EXPECT_EQ(std::stoul(next), std::stoul(w) + 1);
    // The old descriptor must still reach its own file, which a replaced entry would not.
    EXPECT_EQ(box.call("read", "{" + f + R"(,"position":0,"length":1})"),
        R"({"b64":"YQ==","bytesRead":1,"ok":true})");
    // From the largest 32-bit value the count wraps to 0, which is a usable descriptor.
    ops::set_fd_counter_for_testing(UINT32_MAX);
    EXPECT_EQ(open(box, R"({"filePath":"wxfile://usr/four"})"), "0");

    // Closing one owner's descriptors leaves the other's working.
    ops::close_owner_fds(101);
    EXPECT_EQ(box.call("close", "{" + f + "}"), R"({"err":"bad file descriptor","ok":false})");
    EXPECT_EQ(other.call("read", R"({"fd":")" + theirs + R"(","length":2})"),
        R"({"b64":"YVg=","bytesRead":2,"ok":true})");
    EXPECT_EQ(other.call("close", R"({"fd":")" + theirs + R"("})"), R"({"ok":true})");
    // Closing twice is an error, not a silent success.
    EXPECT_EQ(other.call("close", R"({"fd":")" + theirs + R"("})"),
        R"({"err":"bad file descriptor","ok":false})");
}

// Two runtimes on two threads, each through its own descriptors, while a third owner's
// descriptors are closed: every answer is one of the expected ones (run under the thread
// sanitizer in sanitizer builds).
TEST(FileOps, OwnersOnTwoThreads)
{
    Sandbox box;
    // Each thread has its own context and file, so what they share is the descriptor table behind
    // the calls.
    const auto work = [&](uint64_t owner, const char* name) {
        ops::Context context { owner, box.context.roots };
        const std::string path = std::string("wxfile://usr/") + name;
        const std::string opened
            = ops::call(context, "open", R"({"filePath":")" + path + R"(","flag":"w+"})");
        // Skips the 7 characters of {"fd":" and takes what precedes the next quote, so the
        // descriptor must be the first key of the reply.
        const std::string fd = opened.substr(7, opened.find('"', 7) - 7);
        // Both operations give position 0, so each round repeats the same two bytes and its answer
        // does not depend on how many rounds came before.
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(
                ops::call(context, "write", R"({"fd":")" + fd + R"(","data":"ab","position":0})"),
                R"({"bytesWritten":2,"ok":true})");
            EXPECT_EQ(
                ops::call(context, "read", R"({"fd":")" + fd + R"(","position":0,"length":2})"),
                R"({"b64":"YWI=","bytesRead":2,"ok":true})");
        }
        EXPECT_EQ(ops::call(context, "close", R"({"fd":")" + fd + R"("})"), R"({"ok":true})");
    };
    std::thread one(work, 301, "one");
    std::thread two(work, 302, "two");
    // Meanwhile the main thread opens and closes descriptors of a third owner, which must not
    // disturb entries of the two working owners.
    for (int i = 0; i < 50; ++i) {
        (void)ops::call(ops::Context { 303, box.context.roots }, "open",
            R"({"filePath":"wxfile://usr/three","flag":"a"})");
        ops::close_owner_fds(303);
    }
    one.join();
    two.join();
}

TEST(FileOps, SystemErrorsReadAsTheirTexts)
{
    struct Case {
        int error;
        const char* want;
    };
    // Some errors have fixed wording, and EPERM and EACCES share one text. An existing file is
    // reported without the operation's name. Others carry the system's text and number, such as 21
    // for EISDIR.
    const Case cases[] = {
        { ENOENT, "no such file or directory, open wxfile://usr/a" },
        { EPERM, "permission denied, open wxfile://usr/a" },
        { EACCES, "permission denied, open wxfile://usr/a" },
        { EEXIST, "file already exists wxfile://usr/a" },
        { EISDIR, "Is a directory (os error 21), open wxfile://usr/a" },
        { EMFILE, "Too many open files (os error 24), open wxfile://usr/a" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ops::io_err(c.error, "open", "wxfile://usr/a"), c.want);
}

TEST(FileOps, SavedFilesMoveOnlyOutOfTheirAreas)
{
    Sandbox box;
    put(box.files() / "tmp/tmp_1_0.png", "png");
    put(box.package() / "data/keep.txt", "source");
    // Without a target path the file goes to the store under its own name. A save may also target
    // the user area, making the missing folder k, but not tmp. The last row shows that only stored
    // files can be removed by this call.
    run_steps(box,
        {
            { "getSavedFileList", "{}", R"({"fileList":[],"ok":true})" },
            { "saveFile", R"({"tempFilePath":"wxfile://tmp/tmp_1_0.png"})",
                R"({"ok":true,"savedFilePath":"wxfile://store/tmp_1_0.png"})" },
            { "saveFile", R"({"tempFilePath":"data/keep.txt"})",
                R"({"ok":true,"savedFilePath":"wxfile://store/keep.txt"})" },
            { "saveFile",
                R"({"tempFilePath":"wxfile://store/keep.txt","filePath":"wxfile://tmp/k"})",
                R"({"err":"permission denied, open wxfile://tmp/k","ok":false})" },
            { "saveFile",
                R"({"tempFilePath":"wxfile://store/keep.txt","filePath":"wxfile://usr/k/p.txt"})",
                R"({"ok":true,"savedFilePath":"wxfile://usr/k/p.txt"})" },
            { "saveFile", R"({"tempFilePath":"wxfile://tmp/none"})",
                R"({"err":"no such file or directory, open wxfile://tmp/none","ok":false})" },
            { "removeSavedFile", R"({"filePath":"wxfile://tmp/a"})",
                R"({"err":"permission denied, unlink wxfile://tmp/a","ok":false})" },
        });
    // Saving out of tmp moves the file, so the source is gone.
    EXPECT_FALSE(fs::exists(box.files() / "tmp/tmp_1_0.png"));
    // Saving from the package or the saved files copies: the sources stay.
    EXPECT_EQ(get(box.package() / "data/keep.txt"), "source");
    EXPECT_EQ(get(box.files() / "store/keep.txt"), "source");
    EXPECT_EQ(get(box.usr() / "k/p.txt"), "source");
    const std::string list = box.call("getSavedFileList", "{}");
    // The listing is in name order, "keep.txt" before "tmp_1_0.png", although the latter was saved
    // first.
    EXPECT_LT(list.find("wxfile://store/keep.txt"), list.find("wxfile://store/tmp_1_0.png"))
        << list;
    // This path begins with the same letters as the store but is another folder; matching the
    // prefix without its slash would let it be removed.
    put(box.files() / "storeX/a", "not saved");
    EXPECT_EQ(box.call("removeSavedFile", R"({"filePath":"wxfile://storeX/a"})"),
        R"({"err":"permission denied, unlink wxfile://storeX/a","ok":false})");
    EXPECT_EQ(
        box.call("removeSavedFile", R"({"filePath":"wxfile://store/keep.txt"})"), R"({"ok":true})");
}

// Every way the user area grows is measured against the quota, and a refused write leaves
// the target as it was.
TEST(FileOps, QuotaRefusesEveryGrowth)
{
    Sandbox box;
    extra::set_quota_for_testing(1000);
    // Leaves room for exactly 400 bytes, so a growth of 401 is the smallest that must be refused.
    put(box.usr() / "base", std::string(600, 'b'));
    put(box.files() / "tmp/big", std::string(500, 't'));
    put(box.files() / "tmp/small", std::string(10, 's'));
    const std::string full
        = R"({"err":"the maximum size of the file storage limit is exceeded","ok":false})";
    const std::string fd_reply
        = box.call("open", R"({"filePath":"wxfile://usr/base","flag":"r+"})");
    // Cuts between the opening quote of the value and the first quote followed by a comma, which
    // needs another key after the descriptor.
    const std::string fd = fd_reply.substr(
        fd_reply.find("\"fd\":\"") + 6, fd_reply.find("\",") - fd_reply.find("\"fd\":\"") - 6);
    // Starts with a comma and ends with the closing quote, so a step supplies the opening brace
    // with its path before it and the final brace after it.
    const std::string payload401 = std::string(R"(,"data":")") + std::string(401, 'x') + "\"";
    // Overwriting counts the difference: 1000 bytes in place of 600 land exactly on the limit and
    // pass. The next step goes back to 600, as otherwise the refusals after it would prove nothing
    // about 401. Appending, or writing 401 at position 600, would reach 1001; the 500-byte file
    // would reach 1100. The last copy, 10 bytes, shows that refused attempts used up no room.
    run_steps(box,
        {
            { "writeFile",
                (std::string(R"({"filePath":"wxfile://usr/n")") + payload401 + "}").c_str(),
                full.c_str() },
            { "writeFile",
                (std::string(R"({"filePath":"wxfile://usr/base")") + R"(,"data":")"
                    + std::string(1000, 'o') + "\"}")
                    .c_str(),
                R"({"ok":true})" },
            { "writeFile",
                (std::string(R"({"filePath":"wxfile://usr/base")") + R"(,"data":")"
                    + std::string(600, 'b') + "\"}")
                    .c_str(),
                R"({"ok":true})" },
            { "appendFile",
                (std::string(R"({"filePath":"wxfile://usr/base")") + payload401 + "}").c_str(),
                full.c_str() },
            { "copyFile", R"({"srcPath":"wxfile://tmp/big","destPath":"wxfile://usr/c"})",
                full.c_str() },
            { "truncate", R"({"filePath":"wxfile://usr/base","length":1001})", full.c_str() },
            { "ftruncate", (R"({"fd":")" + fd + R"(","length":1001})").c_str(), full.c_str() },
            { "write", (R"({"fd":")" + fd + R"(","position":600)" + payload401 + "}").c_str(),
                full.c_str() },
            { "saveFile", R"({"tempFilePath":"wxfile://tmp/big","filePath":"wxfile://usr/s"})",
                full.c_str() },
            { "copyFile", R"({"srcPath":"wxfile://tmp/small","destPath":"wxfile://usr/c"})",
                R"({"ok":true})" },
        });
    // The base is intact after refused appends, writes and truncations.
    EXPECT_EQ(get(box.usr() / "base"), std::string(600, 'b'));
    // A refused write or save must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(box.usr() / "n"));
    EXPECT_FALSE(fs::exists(box.usr() / "s"));
    // The refused save must not have moved its source either.
    EXPECT_TRUE(fs::exists(box.files() / "tmp/big"));
    (void)box.call("close", R"({"fd":")" + fd + "\"}");
    // The quota outlives this sandbox, so it is reset for the tests that follow.
    extra::set_quota_for_testing(std::nullopt);
}

// The area's size: files at every depth and links at their own size; what a link points to
// (a large file, a folder) is never counted, nor a pipe.
TEST(FileOps, AreaSizeCountsLinksNotWhatTheyReach)
{
    Sandbox box;
    put(box.usr() / "a", std::string(10, 'a'));
    put(box.usr() / "sub/b", std::string(20, 'b'));
    put(box.usr() / "sub/deeper/c", std::string(30, 'c'));
    // An empty folder adds nothing to the size.
    fs::create_directories(box.usr() / "empty");
    put(box.dir / "outside/big", std::string(5000, 'x'));
    // Kept as strings because a link's own size is the length of the path it stores, which the sum
    // below needs.
    const std::string to_file = (box.dir / "outside/big").string();
    const std::string to_folder = "../../outside";
    fs::create_symlink(to_file, box.usr() / "sub/file_link");
    fs::create_symlink(to_folder, box.usr() / "folder_link");
    ASSERT_EQ(::mkfifo((box.usr() / "pipe").c_str(), 0600), 0);
    // The files add 10 + 20 + 30 = 60, and each link the length of its text. The 5000 bytes behind
    // the links must not appear, and the walk must not try to read the pipe.
    EXPECT_EQ(extra::usr_bytes::walk(box.usr()), 60 + to_file.size() + to_folder.size());
    // A missing folder counts as empty instead of failing.
    EXPECT_EQ(extra::usr_bytes::walk(box.usr() / "none"), 0u);
}

TEST(FileOps, QuotaVariableForms)
{
    struct Case {
        const char* text;
        uint64_t want;
    };
    // A plus sign and leading zeros are accepted, and 0 is a real quota of nothing. Anything else
    // that is not purely a number, or exceeds 64 bits as the last row does, gives the default of
    // 200 * 1048576 = 209715200 bytes, the same as an unset variable.
    const Case cases[] = {
        { nullptr, 209715200 },
        { "+1000", 1000 },
        { "1000", 1000 },
        { "0001000", 1000 },
        { "0", 0 },
        { "-5", 209715200 },
        { "1e3", 209715200 },
        { "1000 ", 209715200 },
        { "", 209715200 },
        { "12k", 209715200 },
        { "99999999999999999999", 209715200 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(extra::quota_from_text(c.text), c.want) << (c.text ? c.text : "(unset)");
}

// Out of descriptors (the process's limit lowered in a child): open answers the system's text.
TEST(FileOps, RunningOutOfDescriptors)
{
    Sandbox box;
    put(box.usr() / "f", "x");
    // The limit is lowered in a child because it holds for a whole process and would break the
    // tests that follow.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only the soft limit is changed; the hard one is read first and passed back as it was.
        rlimit limit { 0, 0 };
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Fill the table up to a low limit, so the next descriptor cannot be had.
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // Copies descriptor 0 until the system refuses, which leaves no number free below the
        // limit. The child then reports through its exit status, and _exit skips the destructors,
        // so its copy of the sandbox is not torn down under the parent.
        while (::dup(0) >= 0) { }
        const std::string r = box.call("open", R"({"filePath":"wxfile://usr/f"})");
        ::_exit(
            r == R"j({"err":"Too many open files (os error 24), open wxfile://usr/f","ok":false})j"
                ? 0
                : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal fails here too, since its status is not a normal exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A write that fails part way (the file size limit of the process) or a process killed while
// writing leaves the old file or the new one, never a torn one.
TEST(FileOps, InterruptedWritesKeepOldOrNew)
{
    Sandbox box;
    // Longer than the 1000-byte limit set below, so any rewrite of the file, even with its old
    // content, would hit that limit.
    const std::string old_text(3000, 'o');
    put(box.usr() / "f", old_text);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past this size normally raises SIGXFSZ, which kills the process. With the signal
        // ignored the call fails with error 27 instead, and that is the error under test. The
        // child alone is limited.
        rlimit limit { 1000, 1000 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string r = box.call("writeFile",
            std::string(R"({"filePath":"wxfile://usr/f","data":")") + std::string(5000, 'n')
                + "\"}");
        // Appending must fail in the same way, and the parent then expects exactly the old 3000
        // bytes.
        const std::string a = box.call("appendFile",
            std::string(R"({"filePath":"wxfile://usr/f","data":")") + std::string(5000, 'n')
                + "\"}");
        ::_exit(r == R"j({"err":"File too large (os error 27), write wxfile://usr/f","ok":false})j"
                    && a
                        == R"j({"err":"File too large (os error 27), write wxfile://usr/f","ok":false})j"
                ? 0
                : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(get(box.usr() / "f"), old_text);

    // Killed mid-write: the child says when it starts a large write, and is killed as soon as
    // bytes of it show in the area (in the file itself or in any other file there).
    const std::string new_text(40 << 20, 'n');
    // The pipe lets the parent wait until the child is about to write, instead of guessing a
    // delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        // The 40 MiB argument is built before the signal is sent, so the parent does not spend its
        // waiting time on that.
        const std::string args
            = std::string(R"({"filePath":"wxfile://usr/f","data":")") + new_text + "\"}";
        (void)!::write(ready[1], "x", 1);
        (void)box.call("writeFile", args);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    // The parent closed its write end first, so if the child dies early this read returns 0 and
    // the check fails instead of waiting forever.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // True once the write has visibly begun: either f no longer has its 3000 bytes, or some other
    // file in the area has content. This covers writing in place as well as writing to a second
    // file that later takes the name.
    const auto writing = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(box.usr(), ec)) {
            const uintmax_t size = e.file_size(ec);
            // A file may disappear between being listed and being measured, so such an entry is
            // passed over.
            if (ec) continue;
            if (e.path().filename() == "f" ? size != old_text.size() : size > 0) return true;
        }
        return false;
    };
    // Polls about every millisecond, for some 20 seconds at most, and stops early if the child has
    // already ended. A child that completes its write stays paused until it is killed.
    for (int i = 0; i < 20000 && !writing() && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(1000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    // Depending on when the kill lands, either whole text is right; a mixture or a shortened one
    // is not. A failure prints only the length, as the content can be 40 MiB.
    const std::string after = get(box.usr() / "f");
    EXPECT_TRUE(after == old_text || after == new_text) << after.size();
}

} // namespace
} // namespace zrv::wxfs
