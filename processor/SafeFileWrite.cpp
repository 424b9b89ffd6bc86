#include "processor/SafeFileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileWrite
{
namespace
{
Result failure (int error)
{
    Result r;
    r.reason = std::strerror (error);
    switch (error)
    {
        case ENOSPC:
        case EDQUOT:
            r.outcome = Outcome::diskFull;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            r.outcome = Outcome::folderNotWritable;
            break;
        default:
            r.outcome = Outcome::failed;
    }
    return r;
}

Result createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return {};
    if (const auto parent = folder.getParentDirectory(); parent != folder)
        if (auto r = createFolder (parent); ! r)
            return r;
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || (errno == EEXIST && folder.isDirectory()))
        return {};
    return failure (errno == EEXIST ? ENOTDIR : errno);
}

// The user protected the file by taking away its write permission; the folder's permission
// alone would let a rename replace it (and root may write anything), so the mode decides.
bool isWriteProtected (const struct stat& existing, const char* path)
{
    return (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || (::access (path, W_OK) != 0 && errno == EACCES);
}

// The new content's file until it is renamed into place: removed unless kept.
class TemporaryFile
{
public:
    ~TemporaryFile()
    {
        closeFile();
        if (path.isNotEmpty())
            ::unlink (path.toRawUTF8());
    }

    // Creates a new file next to `target` under a hidden name no listing matches.
    int create (const juce::File& target)
    {
        juce::Random random;
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            const auto candidate = target.getSiblingFile ("." + target.getFileName() + "."
                                                          + juce::String::toHexString (random.nextInt64()) + ".tmp");
            fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                path = candidate.getFullPathName();
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int writeAll (const void* data, size_t size)
    {
        auto* next = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto n = ::write (fd, next, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                return ENOSPC;
            next += n;
            size -= (size_t) n;
        }
        return 0;
    }

    // Synced, of the expected size and closed without error: only then is it fit to replace
    // the old file (some file systems report a failed write only at sync or close).
    int finish (size_t expectedSize)
    {
        if (::fsync (fd) != 0)
            return errno;
        struct stat written;
        if (::fstat (fd, &written) != 0)
            return errno;
        if (written.st_size != (off_t) expectedSize)
            return EIO;
        return closeFile();
    }

    int moveTo (const juce::File& target)
    {
        if (::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return errno;
        path.clear();
        return 0;
    }

    int fd = -1;

private:
    int closeFile()
    {
        if (fd < 0)
            return 0;
        const int result = ::close (fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }

    juce::String path;
};

// Makes the rename itself survive a power cut; the new file is in place either way.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

Result replaceFile (const juce::File& file, const void* data, size_t size)
{
    const auto folder = file.getParentDirectory();
    if (auto r = createFolder (folder); ! r)
        return r;

    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat existing;
    const bool replacing = ::stat (path, &existing) == 0;
    if (replacing && S_ISDIR (existing.st_mode))
        return failure (EISDIR);
    if (replacing && isWriteProtected (existing, path))
    {
        Result r;
        r.outcome = Outcome::fileWriteProtected;
        r.reason = std::strerror (EACCES);
        return r;
    }

    TemporaryFile temporary;
    if (const int error = temporary.create (file))
        return failure (error);
    if (replacing)
        ::fchmod (temporary.fd, existing.st_mode & 07777);

    int error = temporary.writeAll (data, size);
    if (error == 0)
        error = temporary.finish (size);
    if (error == 0)
        error = temporary.moveTo (file);
    if (error != 0)
        return failure (error);
    syncFolder (folder);
    return {};
}

Result replaceWithDocument (const juce::File& file, const juce::XmlElement& document)
{
    juce::MemoryOutputStream text;
    document.writeTo (text);
    return replaceFile (file, text.getData(), text.getDataSize());
}

} // namespace SafeFileWrite
