// Tests of the file utilities: whole-file reading and writing (with their codes),
// path strings, FileInfo and FileHandle. Every file test works in a fresh temporary
// directory.
#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Each test gets its own directory, so file names such as data.txt can be used in several tests
// without one seeing the files of another.
class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; afterwards it holds the real name. directory is set only once that succeeded, so
        // after a failure TearDown passes an empty path and removes nothing.
        std::string pattern = (fs::temp_directory_path() / "kelv-fileutils-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = fs::path(pattern);
    }

    void TearDown() override
    {
        // The overload with an error code does not report a failed removal by throwing, so a
        // cleanup problem doesn't fail a test that passed.
        std::error_code error;
        fs::remove_all(directory, error);
    }

    std::string pathOf(const std::string& name) const { return (directory / name).string(); }

    // Replaces any existing contents. The stream closes on return, so the bytes are in the file
    // before the caller's next step opens it.
    void writeBytes(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(directory / name, std::ios::binary);
        out << bytes;
    }

    // A file that cannot be opened also gives an empty string, so a comparison with "" does not
    // prove that the file exists.
    std::string readBytes(const std::string& name) const
    {
        std::ifstream in(directory / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path directory;
};

} // namespace

TEST_F(FileUtilsTest, ReadFileReturnsTheBytesUnchanged)
{
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once. The literal is split because "abc" directly after \x0A would be read as further hex
    // digits.
    const std::string bytes("\x00\x0D\x0A" "abc\xFF", 7);
    writeBytes("binary.bin", bytes);
    std::string text = "old contents";
    EXPECT_EQ(readFile(text, pathOf("binary.bin").c_str()), 0);
    EXPECT_EQ(text, bytes);

    // text still holds the seven bytes of the previous read, so this also shows that an empty file
    // clears the destination and counts as a success.
    writeBytes("empty.txt", "");
    EXPECT_EQ(readFile(text, pathOf("empty.txt").c_str()), 0);
    EXPECT_TRUE(text.empty());

    // Larger than one read chunk.
    std::string large(200000, 'x');
    // Stepping by 7 runs through all 256 byte values, and the pattern repeats only every 7 * 256 =
    // 1792 bytes. No power of two is a multiple of that, so chunks of such a size that were
    // swapped or repeated would not match.
    for (size_t i = 0; i < large.size(); i += 7)
        large[i] = static_cast<char>(i);
    writeBytes("large.bin", large);
    EXPECT_EQ(readFile(text, pathOf("large.bin").c_str()), 0);
    EXPECT_EQ(text, large);
}

TEST_F(FileUtilsTest, ReadFileFailuresLeaveTheDestinationUntouched)
{
    std::string text = "keep";
    EXPECT_EQ(readFile(text, pathOf("missing.txt").c_str()), 2);
    EXPECT_EQ(text, "keep");
    // An empty or null path has its own code, 6, apart from the 2 of a file that cannot be opened
    // or read.
    EXPECT_EQ(readFile(text, ""), 6);
    EXPECT_EQ(readFile(text, nullptr), 6);
    // A directory opens on some systems but cannot be read: a failure, not an empty file.
    EXPECT_EQ(readFile(text, directory.string().c_str()), 2);
    EXPECT_EQ(text, "keep");
}

TEST_F(FileUtilsTest, ReadFileReadsFilesWhoseReportedSizeIsWrong)
{
    // /proc files report size 0 but have contents.
    std::string status;
    ASSERT_EQ(readFile(status, "/proc/self/status"), 0);
    // Searching backwards from position 0 can match only at position 0, so this tests for a
    // prefix.
    EXPECT_EQ(status.rfind("Name:", 0), 0u);
    EXPECT_NE(status.find("\nPid:"), std::string::npos);

    // A pipe has no size at all.
    const std::string fifo = pathOf("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 100003 bytes are more than a Linux pipe holds by default (65536), so the reader has to go on
    // after the first full buffer. The "end" mark shows a lost tail.
    const std::string sent = std::string(100000, 'p') + "end";
    // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs
    // its own thread. It uses fifo and sent by reference; both outlive it because of the join
    // below.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << sent;
    });
    std::string received;
    const int32_t code = readFile(received, fifo.c_str());
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which
    // terminates the program.
    EXPECT_EQ(code, 0);
    if (code != 0)
    {
        // Drain the pipe so that the writer ends and the test fails instead of hanging.
        std::ifstream drain(fifo, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::string ignored((std::istreambuf_iterator<char>(drain)), std::istreambuf_iterator<char>());
    }
    writer.join();
    EXPECT_EQ(received, sent);
}

TEST_F(FileUtilsTest, ReadFileRefusesMoreThanTheLimit)
{
    writeBytes("hundred.txt", std::string(100, 'h'));
    const std::string hundred = pathOf("hundred.txt");
    std::string text = "keep";
    // The limit is inclusive: 100 bytes are refused at 99 and accepted at 100. A refusal leaves
    // the destination as it was.
    EXPECT_EQ(readFile(text, hundred.c_str(), 99), kFileTooLarge);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(readFile(text, hundred.c_str(), 100), 0);
    EXPECT_EQ(text, std::string(100, 'h'));

    // Content that no size announces counts as well: a device that never ends stops
    // at the limit.
    EXPECT_EQ(readFile(text, "/dev/zero", 200000), kFileTooLarge);
    EXPECT_EQ(text, std::string(100, 'h'));
}

TEST_F(FileUtilsTest, WriteFileCreatesOrReplaces)
{
    const std::string target = pathOf("out.txt");
    EXPECT_EQ(writeFile("first version, long", target.c_str()), 0);
    EXPECT_EQ(readBytes("out.txt"), "first version, long");
    // Four bytes over the earlier nineteen: leftovers of the longer text would show if the file
    // were not truncated. The zero byte and the \r\n must arrive unchanged.
    const std::string bytes("a\x00\r\n", 4);
    EXPECT_EQ(writeFile(bytes, target.c_str()), 0);
    EXPECT_EQ(readBytes("out.txt"), bytes);
    EXPECT_EQ(writeFile("", target.c_str()), 0);
    EXPECT_EQ(readBytes("out.txt"), "");

    std::string back;
    EXPECT_EQ(writeFile("round trip", target.c_str()), 0);
    EXPECT_EQ(readFile(back, target.c_str()), 0);
    EXPECT_EQ(back, "round trip");
}

TEST_F(FileUtilsTest, WriteFileFailures)
{
    // Missing parent directories are not created. Code 4 covers a failed open as well as a failed
    // write.
    EXPECT_EQ(writeFile("x", pathOf("no/such/dir/out.txt").c_str()), 4);
    EXPECT_EQ(writeFile("x", ""), 6);
    EXPECT_EQ(writeFile("x", nullptr), 6);
    EXPECT_EQ(writeFile("x", directory.string().c_str()), 4);
    // The device accepts the open but every write fails: reported, not swallowed.
    if (fs::exists("/dev/full"))
    {
        EXPECT_EQ(writeFile(std::string(10000, 'f'), "/dev/full"), 4);
        EXPECT_EQ(writeFile("f", "/dev/full"), 4); // fails only when flushed at the close
    }
}

TEST(PathStrings, StemParentExtension)
{
    struct Case
    {
        const char* path;
        std::string stem;
        std::string parent;
        std::string extension;
    };
    // Only the last dot of the last element starts an extension, and the dot belongs to it:
    // "archive.tar.gz" gives "archive.tar" and ".gz". A leading dot starts none, so ".hidden" is
    // all stem. The root is its own parent and has an empty stem.
    const Case cases[] = {
        {"kelv", "kelv", "", ""},
        {"./kelv", "kelv", ".", ""},
        {"/usr/bin/kelv", "kelv", "/usr/bin", ""},
        {"kelv.exe", "kelv", "", ".exe"},
        {"/x/kelv.sh", "kelv", "/x", ".sh"},
        {".hidden", ".hidden", "", ""},
        {"archive.tar.gz", "archive.tar", "", ".gz"},
        {"name.", "name", "", "."},
        {"..", "..", "", ""},
        {".", ".", "", ""},
        {"/a", "a", "/", ""},
        {"/", "", "/", ""},
        {"/a//b", "b", "/a", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pathStem(c.path), c.stem) << c.path;
        EXPECT_EQ(pathParent(c.path), c.parent) << c.path;
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    }
    EXPECT_EQ(pathStem(nullptr), "");
    EXPECT_EQ(pathStem(""), "");
    EXPECT_EQ(pathParent(nullptr), "");
    EXPECT_EQ(pathExtension(""), "");
}

// The program name comes from argv[0], which may have been written for either kind of
// system: '/' and '\' both separate path elements, wherever the tool runs.
TEST(PathStrings, StemTakesBothSeparators)
{
    // The stem starts after the last separator of either kind, even when both are mixed:
    // "a/b\kelv.exe" gives "kelv". A path that ends in a separator has an empty stem.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\x\\kelv.exe", "kelv"},
        {"C:\\tools\\kelv", "kelv"},
        {"\\\\server\\share\\kelv.exe", "kelv"},
        {"..\\bin\\kelv.sh", "kelv"},
        {"C:/x/kelv.exe", "kelv"},
        {"/usr/bin/kelv", "kelv"},
        {"./kelv.sh", "kelv"},
        {"a/b\\kelv.exe", "kelv"},
        {"a\\b/kelv.exe", "kelv"},
        {"dir\\.hidden", ".hidden"},
        {"dir\\archive.tar.gz", "archive.tar"},
        {"dir\\", ""},
        {"\\", ""},
    };
    for (const auto& [path, stem] : cases)
        EXPECT_EQ(pathStem(path), stem) << path;
}

TEST(PathStrings, ReplaceExtension)
{
    EXPECT_EQ(replaceExtension("/x/a.txt", ".bak"), "/x/a.bak");
    // A path without an extension is returned as it is; none is added.
    EXPECT_EQ(replaceExtension("/x/a", ".bak"), "/x/a");
    EXPECT_EQ(replaceExtension("a.tar.gz", ".zip"), "a.tar.zip");
    EXPECT_EQ(replaceExtension("a.txt", "bak"), "abak"); // the text carries its own '.'
    EXPECT_EQ(replaceExtension("a.txt", ""), "a");
    EXPECT_EQ(replaceExtension("", ".bak"), "");
    EXPECT_EQ(replaceExtension(nullptr, ".bak"), "");
}

TEST_F(FileUtilsTest, ResolvePath)
{
    fs::create_directories(directory / "x");
    fs::create_directories(directory / "y");
    // The temporary directory may itself be reached through a symbolic link, so the expected
    // results are built from its canonical form.
    const std::string canonicalDirectory = fs::canonical(directory).string();
    EXPECT_EQ(resolvePath(pathOf("x").c_str(), "../y"), canonicalDirectory + "/y");
    EXPECT_EQ(resolvePath(pathOf("x").c_str(), "./../x/."), canonicalDirectory + "/x");
    EXPECT_EQ(resolvePath(pathOf("x").c_str(), "/abs/path"), "/abs/path");
    EXPECT_EQ(resolvePath(pathOf("x").c_str(), ""), "");
    // Without a base directory the relative path comes back unchanged and is not resolved against
    // the current directory.
    EXPECT_EQ(resolvePath(nullptr, "rel"), "rel");
    EXPECT_EQ(resolvePath("", "rel"), "rel");
    // A path that does not exist yet is still resolved and normalised.
    EXPECT_EQ(resolvePath(pathOf("x").c_str(), "../new/./file"), canonicalDirectory + "/new/file");
}

TEST(PathStrings, RelativePath)
{
    struct Case
    {
        const char* base;
        const char* path;
        std::string expected;
    };
    // Each base element that is not shared becomes "..", followed by the rest of the path: from
    // "/a/x" to "/a/y/z" only "a" is shared, giving "../y/z". The path's last element is always
    // written out, so "/a/b/c" to "/a" climbs three levels and names "a" again. Equal paths are
    // returned unchanged.
    const Case cases[] = {
        {"/a/b/c", "/a", "../../../a"},
        {"/a", "/a/b/c", "./b/c"},
        {"/a/x", "/a/y/z", "../y/z"},
        {"/a/", "/a/b", "./b"}, // a trailing separator adds no element
        {"/a", "/a", "/a"},
        {"a/b", "/a", "/a"},  // base not absolute
        {"/a", "b", "b"},     // path not absolute
        {"", "/a", "/a"},
        {nullptr, "/a", "/a"},
        {"/a", "", ""},
    };
    // The null base is replaced in the message because streaming a null character pointer is
    // undefined.
    for (const Case& c : cases)
        EXPECT_EQ(relativePath(c.base, c.path), c.expected) << (c.base ? c.base : "(null)") << " " << c.path;
}

TEST(Fnv1a32, FoldsBytesLeastSignificantFirst)
{
    // Published FNV-1a 32 of "abcd": the bytes of 0x64636261, lowest first.
    EXPECT_EQ(fnv1a32(kFnv1a32Basis, uint32_t{0x64636261}), 0xce3479bdu);
    EXPECT_EQ(fnv1a32(kFnv1a32Basis, uint64_t{1}), 0x3e801244u); // eight bytes 01 00 .. 00
    // A 64-bit value hashes like its two 32-bit halves, low half first: both sides fold the bytes
    // 01 to 08 in that order.
    EXPECT_EQ(fnv1a32(fnv1a32(kFnv1a32Basis, uint32_t{0x04030201}), uint32_t{0x08070605}),
              fnv1a32(kFnv1a32Basis, uint64_t{0x0807060504030201}));
}

TEST_F(FileUtilsTest, FileInfoDescribesAFile)
{
    // A default-constructed object is kNotLoaded with hash 0, which differs from kMissing, the
    // state after looking for a file that isn't there.
    FileInfo empty;
    EXPECT_FALSE(empty.exists());
    EXPECT_EQ(empty.getKind(), FileInfo::kNotLoaded);
    EXPECT_EQ(empty.getHash(), 0u);

    writeBytes("data.txt", "12345");
    const std::string absolute = pathOf("data.txt");
    FileInfo info(absolute.c_str());
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.getSize(), 5u);
    EXPECT_EQ(info.getPath(), absolute);
    EXPECT_EQ(info.getAbsolutePath(), absolute);
    const auto written = fs::last_write_time(absolute);
    // The epoch of the file clock depends on the implementation, so the time is converted to the
    // system clock before it is cut to whole seconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    EXPECT_EQ(info.getModificationTime(), seconds.count());
    EXPECT_NE(info.getHash(), 0u);

    const std::string text = info.modificationText();
    // The size is asserted because the indexing below relies on it. Only fixed positions are
    // compared, since the text itself depends on the time of the run.
    ASSERT_EQ(text.size(), 25u); // "Thu Dec 17 11:26:58 2026\n"
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text[3], ' ');
    EXPECT_EQ(text[13], ':');
}

TEST_F(FileUtilsTest, FileInfoEqualityIgnoresThePathAsGiven)
{
    writeBytes("data.txt", "abc");
    const fs::path previous = fs::current_path();
    // The current directory belongs to the whole process, so it is changed only while the relative
    // path is being looked up and restored before the comparison.
    fs::current_path(directory);
    FileInfo relative("data.txt");
    fs::current_path(previous);
    FileInfo absolute(pathOf("data.txt").c_str());
    EXPECT_NE(relative.getPath(), absolute.getPath());
    EXPECT_EQ(relative, absolute);

    // The size grows from 3 to 4 bytes, so the difference doesn't depend on the clock having
    // advanced between the two writes.
    writeBytes("data.txt", "abcd");
    FileInfo grown(pathOf("data.txt").c_str());
    EXPECT_NE(grown, absolute);
}

TEST_F(FileUtilsTest, FileInfoOfAMissingFileHashesOnlyItsPath)
{
    const std::string missing = pathOf("missing");
    FileInfo info(missing.c_str());
    EXPECT_FALSE(info.exists());
    EXPECT_EQ(info.getKind(), FileInfo::kMissing);
    EXPECT_EQ(info.getSize(), 0u);
    EXPECT_EQ(info.getModificationTime(), 0);

    uint32_t expected = kFnv1a32Basis;
    for (char c : missing)
    {
        // The cast matters where char is signed: a byte from 0x80 up would be sign-extended and
        // change the upper bits of the hash too.
        expected ^= static_cast<unsigned char>(c);
        expected *= kFnv1a32Prime;
    }
    // The widths and the order are part of the hash: 4 bytes, then twice 8. Even zero bytes change
    // it, because each one still multiplies by the prime.
    expected = fnv1a32(expected, uint32_t{2});
    expected = fnv1a32(expected, uint64_t{0});
    expected = fnv1a32(expected, uint64_t{0});
    EXPECT_EQ(info.getHash(), expected);
}

TEST_F(FileUtilsTest, FileHandleOwnsItsStream)
{
    const std::string target = pathOf("handle.txt");
    {
        FileHandle handle(target.c_str(), "wb");
        ASSERT_TRUE(handle.isOpen());
        std::fputs("via handle", handle.get());
    } // closed (and flushed) here
    EXPECT_EQ(readBytes("handle.txt"), "via handle");

    FileHandle missing(pathOf("no/such/file").c_str(), "rb");
    EXPECT_FALSE(missing.isOpen());

    FileHandle handle(target.c_str(), "rb");
    ASSERT_TRUE(handle.isOpen());
    // release gives up the stream without closing it, so raw is the only owner until reset hands
    // it back.
    FILE* raw = handle.release();
    EXPECT_FALSE(handle.isOpen());
    EXPECT_NE(raw, nullptr);
    handle.reset(raw); // takes it back
    EXPECT_EQ(handle.get(), raw);
    // Moving empties the source, so only one of the two handles closes the stream.
    FileHandle moved(std::move(handle));
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_TRUE(moved.close());
    EXPECT_FALSE(moved.isOpen());
    EXPECT_TRUE(moved.close()); // closing an empty handle does nothing
}
