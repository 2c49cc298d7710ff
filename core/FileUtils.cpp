// File utilities over the C stdio streams and std::filesystem.
#include "core/FileUtils.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{

bool isEmptyPath(const char* path)
{
    return path == nullptr || *path == '\0';
}

// The elements of a path (root name, root directory, names), without the empty element
// that a trailing separator produces.
std::vector<fs::path> pathElements(const fs::path& path)
{
    std::vector<fs::path> elements;
    for (const fs::path& element : path)
        if (!element.empty())
            elements.push_back(element);
    return elements;
}

// Shifting takes the bytes by value, so the result does not depend on the byte order of the
// machine. byteCount may be at most 8, as a larger one would shift past the 64 bits.
uint32_t fnv1a32Bytes(uint32_t state, uint64_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i)
    {
        state ^= static_cast<uint32_t>((value >> (8 * i)) & 0xFFu);
        state *= kFnv1a32Prime;
    }
    return state;
}

} // namespace

// ---------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------

int32_t readFile(std::string& destination, const char* path, uint64_t maxBytes)
{
    if (isEmptyPath(path))
        return kFileNoPath;
    std::error_code error;
    // fopen in read mode can succeed on a directory, so directories are refused first. An error of
    // the query itself is ignored here, since opening the file then decides.
    if (fs::is_directory(path, error))
        return kFileReadFailed;

    FileHandle file(path, "rb");
    if (!file.isOpen())
        return kFileReadFailed;

    // The size a regular file reports refuses it early and sizes the buffer, so that
    // the content is read into one block without growing. It is only a hint: reading
    // always goes on to the end (a file may grow; pipes and /proc files report 0).
    std::string content;
    if (fs::is_regular_file(path, error))
    {
        const uintmax_t reported = fs::file_size(path, error);
        // When the size query fails, both the early refusal and the reservation are skipped and
        // the buffer simply grows as data arrives.
        if (!error && reported > maxBytes)
            return kFileTooLarge;
        if (!error)
            content.reserve(static_cast<size_t>(reported));
    }

    constexpr size_t kChunk = 64 * 1024;
    for (;;)
    {
        if (content.size() == content.capacity())
        {
            // The buffer is full: one more byte tells the end from further content.
            char next = 0;
            // With the size reserved in advance, a full buffer usually means the file is complete.
            // Probing with a single byte avoids enlarging the buffer only to discover the end.
            if (std::fread(&next, 1, 1, file.get()) != 1)
            {
                if (std::ferror(file.get()))
                    return kFileReadFailed;
                break;
            }
            if (content.size() >= maxBytes)
                return kFileTooLarge;
            // Doubles the buffer, with at least 64 KiB and at most maxBytes: 100000 bytes held ask
            // for room for 200000. The size is below maxBytes here, so the request always exceeds
            // it and the probed byte fits.
            const uint64_t grown = std::max<uint64_t>(2 * uint64_t(content.size()), kChunk);
            content.reserve(static_cast<size_t>(std::min<uint64_t>(grown, maxBytes)));
            content.push_back(next);
        }
        const size_t used = content.size();
        const size_t room = content.capacity() - used;
        // fread may only write into the string's size, not its spare capacity, so the string is
        // stretched over the whole buffer and cut back to the bytes that really arrived.
        content.resize(content.capacity());
        const size_t got = std::fread(content.data() + used, 1, room, file.get());
        content.resize(used + got);
        // If the probed byte took the last place, room is 0 and got is 0. That is not a short
        // read, so the loop goes round to probe again.
        if (got < room)
        {
            if (std::ferror(file.get()))
                return kFileReadFailed;
            break; // a short read without an error is the end of the file
        }
    }
    file.close();
    destination = std::move(content);
    return kFileOk;
}

int32_t writeFile(const std::string& content, const char* path)
{
    if (isEmptyPath(path))
        return kFileNoPath;
    FileHandle file(path, "wb");
    if (!file.isOpen())
        return kFileWriteFailed;
    // Failures are collected rather than returned at once, so the flush and the close still run.
    // Opening has already truncated the file, so its former content is gone even when the write
    // fails.
    bool ok = true;
    if (!content.empty())
        ok = std::fwrite(content.data(), 1, content.size(), file.get()) == content.size();
    // fwrite may only have filled the stream's buffer, so an error such as a full disk can first
    // show up in the flush or the close.
    if (std::fflush(file.get()) != 0)
        ok = false;
    if (!file.close())
        ok = false;
    return ok ? kFileOk : kFileWriteFailed;
}

// ---------------------------------------------------------------------------
// Path strings
// ---------------------------------------------------------------------------

std::string pathStem(const char* path)
{
    if (isEmptyPath(path))
        return std::string();
    // '/' and '\' both end a directory, whatever the host's own separator is.
    // '/' and '\\' both end a directory, whatever the host's own separator is.
    const std::string_view text(path);
    const size_t lastSeparator = text.find_last_of("/\\");
    const std::string_view fileName =
        lastSeparator == std::string_view::npos ? text : text.substr(lastSeparator + 1);
    return fs::path(fileName).stem().string();
}

std::string pathParent(const char* path)
{
    if (isEmptyPath(path))
        return std::string();
    // A trailing separator counts as an empty last element, so "a/b/" gives "a/b". A bare file
    // name gives "".
    return fs::path(path).parent_path().string();
}

std::string pathExtension(const char* path)
{
    if (isEmptyPath(path))
        return std::string();
    return fs::path(path).extension().string();
}

std::string replaceExtension(const char* path, const char* extension)
{
    if (isEmptyPath(path))
        return std::string();
    const fs::path given(path);
    if (given.extension().empty())
        return std::string(path);
    // "dir/a.txt" with ".o" becomes "dir/a.o". A null extension just removes the old one and gives
    // "dir/a".
    std::string replaced = (given.parent_path() / given.stem()).string();
    if (extension)
        replaced += extension;
    return replaced;
}

std::string resolvePath(const char* base, const char* path)
{
    if (isEmptyPath(path))
        return std::string();
    if (isEmptyPath(base))
        return std::string(path);
    const fs::path given(path);
    if (given.is_absolute())
        return std::string(path);

    const fs::path joined = fs::path(base) / given;
    std::error_code error;
    // canonical needs every element to exist and reports an error otherwise, which leads to the
    // more lenient attempts below.
    fs::path resolved = fs::canonical(joined, error);
    if (!error)
        return resolved.string();
    // Not all of it exists: resolve the part that does and normalise the rest.
    resolved = fs::weakly_canonical(joined, error);
    if (!error)
        return resolved.string();
    // Last resort without the file system: links stay unresolved and a relative base can leave the
    // result relative, as "x" with "../y" gives "y".
    return joined.lexically_normal().string();
}

std::string relativePath(const char* base, const char* path)
{
    if (isEmptyPath(path))
        return std::string();
    if (isEmptyPath(base))
        return std::string(path);
    const fs::path from(base);
    const fs::path to(path);
    if (!from.is_absolute() || !to.is_absolute() || from.root_name() != to.root_name())
        return std::string(path);

    // The comparison is by element and purely textual, so "/ab" does not count as lying below
    // "/a", while "." and ".." are treated as ordinary names. After the loop, b and p index the
    // first elements that differ.
    const std::vector<fs::path> fromElements = pathElements(from);
    const std::vector<fs::path> toElements = pathElements(to);
    size_t b = 0;
    size_t p = 0;
    while (b < fromElements.size() && p < toElements.size() && fromElements[b] == toElements[p])
    {
        ++b;
        ++p;
    }
    const bool baseEnded = b == fromElements.size();
    const bool pathEnded = p == toElements.size();
    if (baseEnded && pathEnded)
        return std::string(base);

    fs::path result;
    if (pathEnded)
    {
        // Base lies below path: climb out of base, then name the last common element.
        --b;
        --p;
        for (size_t i = b; i < fromElements.size(); ++i)
            result /= "..";
        result /= toElements[p];
    }
    else if (baseEnded)
    {
        // Base "/a" with path "/a/b/c" gives "./b/c".
        result = ".";
        for (size_t i = p; i < toElements.size(); ++i)
            result /= toElements[i];
    }
    else
    {
        // One ".." for each element of base after the common part, then the rest of the path:
        // "/a/b/c" and "/a/d" give "../../d".
        for (size_t i = b; i < fromElements.size(); ++i)
            result /= "..";
        for (size_t i = p; i < toElements.size(); ++i)
            result /= toElements[i];
    }
    return result.string();
}

// ---------------------------------------------------------------------------
// Hashing
// ---------------------------------------------------------------------------

uint32_t fnv1a32(uint32_t state, uint32_t value)
{
    // All four bytes are folded even for small values, so the same number passed as 64 bits gives
    // a different state.
    return fnv1a32Bytes(state, value, 4);
}

uint32_t fnv1a32(uint32_t state, uint64_t value)
{
    return fnv1a32Bytes(state, value, 8);
}

// ---------------------------------------------------------------------------
// FileInfo
// ---------------------------------------------------------------------------

FileInfo::FileInfo(const char* path)
{
    // A null path leaves the defaults in place, so the kind stays kNotLoaded.
    if (path)
        load(path);
}

void FileInfo::load(const char* givenPath)
{
    path = givenPath ? givenPath : "";
    const fs::path filePath(path);

    std::error_code error;
    const fs::path absolute = fs::absolute(filePath, error);
    absolutePath = error ? path : absolute.string();

    // status follows links, so a link whose target is gone counts as missing.
    const fs::file_status status = fs::status(filePath, error);
    const bool present = fs::status_known(status) && status.type() != fs::file_type::not_found;
    kind = present ? kExists : kMissing;
    size = 0;
    mtime = 0;
    if (present)
    {
        const uintmax_t bytes = fs::file_size(filePath, error);
        // On an error file_size returns the largest uintmax_t, which must not be stored as a size.
        size = error ? 0 : static_cast<uint64_t>(bytes);
        const fs::file_time_type written = fs::last_write_time(filePath, error);
        if (!error)
        {
            // The file clock may count from another epoch than the system clock, so the time is
            // converted before it is reduced to whole seconds.
            const auto systemTime = std::chrono::file_clock::to_sys(written);
            mtime = std::chrono::duration_cast<std::chrono::seconds>(systemTime.time_since_epoch()).count();
        }
    }

    uint32_t state = kFnv1a32Basis;
    for (char c : absolutePath)
    {
        if (c == '\0')
            break;
        // Without the cast a negative char would be sign-extended and also change the upper 24
        // bits of the state: byte 0xC3 would enter as 0xFFFFFFC3.
        state ^= static_cast<unsigned char>(c);
        state *= kFnv1a32Prime;
    }
    // The casts pick the overload and so the number of bytes folded. Changing a width or the order
    // of these steps changes every hash.
    state = fnv1a32(state, static_cast<uint32_t>(kind));
    state = fnv1a32(state, size);
    state = fnv1a32(state, static_cast<uint64_t>(mtime));
    hash = state;
}

std::string FileInfo::modificationText() const
{
    const std::time_t seconds = static_cast<std::time_t>(mtime);
    // localtime returns a pointer to storage shared between calls, so the result is formatted at
    // once and not kept.
    const std::tm* local = std::localtime(&seconds);
    if (!local)
        return std::string();
    char text[64];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    const size_t length = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", local);
    return std::string(text, length);
}

bool FileInfo::operator==(const FileInfo& other) const
{
    // The hash is computed from these same four values, so equal records also have equal hashes.
    return absolutePath == other.absolutePath && kind == other.kind && size == other.size &&
           mtime == other.mtime;
}

// ---------------------------------------------------------------------------
// FileHandle
// ---------------------------------------------------------------------------

FileHandle::FileHandle(const char* path, const char* mode)
{
    if (!isEmptyPath(path) && mode)
        stream = std::fopen(path, mode);
}

bool FileHandle::close()
{
    if (!stream)
        return true;
    // The stream is unusable after fclose even when that reports an error, so the pointer is
    // cleared in both cases and a later close or the destructor does nothing.
    const int status = std::fclose(stream);
    stream = nullptr;
    return status == 0;
}

FILE* FileHandle::release()
{
    FILE* given = stream;
    stream = nullptr;
    return given;
}

void FileHandle::reset(FILE* newStream)
{
    // Resetting to the stream already held must not close it, or the handle would keep a dead
    // pointer.
    if (stream == newStream)
        return;
    close();
    stream = newStream;
}
