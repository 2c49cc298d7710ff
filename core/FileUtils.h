// File utilities: whole-file reading and writing, path strings (stem, parent,
// extension, resolved and relative forms), a record describing one file and an
// owning handle for a C stream.
//
// The functions return small integer codes or strings and throw nothing of their own
// (a failed allocation is the standard library's std::bad_alloc):
//   0 success, 6 no path given, 2 the file cannot be read, 4 it cannot be written,
//   5 the file is larger than the reader accepts.
// Callers turn the codes into their own messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int32_t kFileOk = 0;
constexpr int32_t kFileNoPath = 6;
constexpr int32_t kFileReadFailed = 2;
constexpr int32_t kFileWriteFailed = 4;
constexpr int32_t kFileTooLarge = 5;

// Largest file readFile takes in by default: a bigger file, or one that never ends
// (a device, an endless pipe), is refused instead of exhausting memory.
constexpr uint64_t kMaxReadFileBytes = uint64_t(1) << 30;

// Replaces destination with the whole file, byte for byte (binary). Reads until the end
// of the file, so pipes and files of unknown size work. 6 for a null or empty path; 2
// when the file cannot be opened, is a directory, or a read fails; 5 when it holds more
// than maxBytes bytes: a regular file whose size says so is refused before it is read,
// any other file once maxBytes + 1 bytes have arrived. On any failure the destination
// is left untouched.
int32_t readFile(std::string& destination, const char* path, uint64_t maxBytes = kMaxReadFileBytes);

// Creates or truncates the file and writes the content's bytes exactly (binary). 6 for a
// null or empty path; 4 when the file cannot be opened, or a write or the close fails.
int32_t writeFile(const std::string& content, const char* path);

// The file name without its extension ("/usr/bin/kelv", "./kelv.sh" and "C:\x\kelv.exe"
// give "kelv"); both '/' and '\' separate path elements, on every system.
std::string pathStem(const char* path);

// The path without its last element and the separators before it; a root stays.
std::string pathParent(const char* path);

// The extension of the file name with its '.', or "" (also for "." and "..").
std::string pathExtension(const char* path);

// With an extension: parent joined with the stem, then the given text (which carries its
// own '.'); without one: the path unchanged.
std::string replaceExtension(const char* path, const char* extension);

// An absolute path as it is; otherwise base joined with path in canonical form (links
// resolved, "." and ".." removed). Parts of the joined path that do not exist are
// normalised lexically.
std::string resolvePath(const char* base, const char* path);

// The path expressed relative to the directory base; the path unchanged when either is
// not absolute or their roots differ.
std::string relativePath(const char* base, const char* path);

// Folds the bytes of a value, least significant first, into a running 32-bit FNV-1a state.
constexpr uint32_t kFnv1a32Basis = 2166136261u;
constexpr uint32_t kFnv1a32Prime = 16777619u;
uint32_t fnv1a32(uint32_t state, uint32_t value);
uint32_t fnv1a32(uint32_t state, uint64_t value);

// Describes one file: the path as given, its absolute form, whether it exists, its size,
// last write time and a hash of those.
class FileInfo
{
public:
    // Kinds; they match the codes of readFile.
    static constexpr int32_t kNotLoaded = 6;
    static constexpr int32_t kExists = 0;
    static constexpr int32_t kMissing = 2;

    FileInfo() = default;
    explicit FileInfo(const char* path);

    // Fills every field from the file system.
    void load(const char* path);

    std::string getPath() const { return path; }
    std::string getAbsolutePath() const { return absolutePath; }
    bool exists() const { return kind == kExists; }
    int32_t getKind() const { return kind; }
    uint64_t getSize() const { return size; }
    int64_t getModificationTime() const { return mtime; }
    uint32_t getHash() const { return hash; }

    // The last write time as local time in asctime layout ("Thu Dec 17 11:26:58 2026\n").
    std::string modificationText() const;

    // Equal when absolute path, kind, size and time are equal (path and hash are not compared).
    bool operator==(const FileInfo& other) const;
    bool operator!=(const FileInfo& other) const { return !(*this == other); }

private:
    std::string path;
    std::string absolutePath;
    int32_t kind = kNotLoaded;
    uint64_t size = 0;
    int64_t mtime = 0; // seconds since 1970-01-01 00:00 UTC
    uint32_t hash = 0;
};

// Owns one C stream; closes it when destroyed.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(FILE* stream) : stream(stream) {}
    // Opens the path with fopen; an empty handle when that fails.
    FileHandle(const char* path, const char* mode);
    ~FileHandle() { close(); }

    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : stream(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    // Closes an open stream; returns false when fclose reports an error.
    bool close();
    // Gives up the stream without closing it.
    FILE* release();
    // Closes the current stream, if any, and takes the new one.
    void reset(FILE* newStream);

    FILE* get() const { return stream; }
    bool isOpen() const { return stream != nullptr; }

private:
    FILE* stream = nullptr;
};
