// Saving over a user's file is all or nothing: a full disk, a size limit, a read-only folder
// or a write-protected file leaves the old file byte for byte and says why.
#include "processor/PluginProcessor.h"
#include "processor/PresetFiles.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
using SafeFileWrite::Outcome;

// A preset or a comb unit: how it is saved, where it lands, and whether a fresh processor
// loading it gets back what was saved.
struct Kind
{
    const char* name;
    std::function<SafeFileWrite::Result (KelvaneProcessor&)> save;
    std::function<juce::File()> file;
    std::function<bool (const juce::File&)> loadsBack;
};

// An LFO cycle of 380 points: a comb unit of about 9.6 KB, more than a page of the disk.
juce::String longLfoShape()
{
    juce::StringArray points;
    for (int i = 0; i < 380; ++i)
        points.add (juce::String (i / 379.0, 4) + "," + juce::String ((i % 7) / 6.0, 4) + ",0.0000");
    return points.joinIntoString (";");
}

const Kind unitKind { "comb unit", [] (KelvaneProcessor& p) { return p.saveCombUnit (0, "Keep"); },
                      [] { return KelvaneProcessor::combUnitFolder().getChildFile ("KEEP.comb"); },
                      [] (const juce::File& f)
                      {
                          KelvaneProcessor q;
                          return q.loadCombUnit (0, f)
                              && q.uiState().getProperty ("lfoShape").toString() == longLfoShape();
                      } };

const Kind presetKind { "preset", [] (KelvaneProcessor& p) { return p.savePreset ("Keep"); },
                        [] { return KelvaneProcessor::userPresetFolder().getChildFile ("KEEP.kelvane"); },
                        [] (const juce::File& f)
                        {
                            KelvaneProcessor q;
                            return q.loadPresetFile (f)
                                && std::abs (q.apvts.getRawParameterValue ("freq")->load() - 333.0f) < 0.01f;
                        } };

// Makes the processor's next save of either kind several KB larger than the first.
void growTheNextSave (KelvaneProcessor& p)
{
    p.uiState().setProperty ("lfoShape", longLfoShape(), nullptr);
    std::array<float, KelvaneProcessor::voicingLevels> levels;
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = 0.123f + 0.0171f * (float) i;
    for (int k = 0; k < 3; ++k)
        p.setVoicing (k, levels);
    auto* freq = p.apvts.getParameter ("freq");
    freq->setValueNotifyingHost (freq->convertTo0to1 (333.0f));
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names; // hidden files too: a temporary file must not stay behind
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    return names;
}

// Saves KEEP with room to spare, then grows the next save past what `constrain` leaves room
// for: that save fails with `expected` (or any failure when `expected` is `saved`), the old
// file keeps every byte and nothing else is left in its folder. Once `release` has made room
// again the same save succeeds and loads back.
void expectAllOrNothing (const Kind& kind, const std::function<void()>& constrain, const std::function<void()>& release,
                         Outcome expected)
{
    SCOPED_TRACE (kind.name);
    KelvaneProcessor p;
    ASSERT_TRUE (kind.save (p));
    const auto file = kind.file();
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    const auto namesBefore = namesIn (file.getParentDirectory());
    growTheNextSave (p);
    const auto undoSteps = p.undoStack.size();

    constrain();
    const auto failed = kind.save (p);
    release();

    EXPECT_FALSE (failed.ok()) << "a save that did not fit reported success";
    if (expected != Outcome::saved)
    {
        EXPECT_EQ ((int) failed.outcome, (int) expected) << failed.reason;
    }
    EXPECT_TRUE (failed.reason.isNotEmpty());
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == before) << "the old file changed: " << before.getSize() << " -> " << after.getSize()
                                  << " bytes";
    EXPECT_EQ (namesIn (file.getParentDirectory()), namesBefore);
    EXPECT_EQ (p.undoStack.size(), undoSteps) << "a failed save is no step";

    const auto saved = kind.save (p);
    ASSERT_TRUE (saved.ok()) << saved.reason;
    EXPECT_GT (file.getSize(), (juce::int64) before.getSize());
    EXPECT_TRUE (kind.loadsBack (file));
    EXPECT_EQ (namesIn (file.getParentDirectory()), namesBefore);
}

// Files beyond `bytes` cannot grow: a write across the limit comes back short, the next one
// fails (EFBIG), exactly as on a disk with that much room. Needs no privilege.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // otherwise the write ends the process
        const rlimit limited { bytes, previous.rlim_max };
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

class SafeSave : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F (SafeSave, AWriteCutShortLeavesTheOldFile)
{
    for (const auto* kind : { &unitKind, &presetKind })
    {
        std::unique_ptr<FileSizeLimit> limit;
        expectAllOrNothing (
            *kind, [&] { limit = std::make_unique<FileSizeLimit> (2048); }, [&] { limit.reset(); }, Outcome::saved);
        kind->file().deleteFile();
    }
}

TEST_F (SafeSave, AWriteProtectedFileIsRefusedAndAnotherKeepsItsMode)
{
    for (const auto* kind : { &unitKind, &presetKind })
    {
        SCOPED_TRACE (kind->name);
        KelvaneProcessor p;
        ASSERT_TRUE (kind->save (p));
        const auto file = kind->file();
        const auto path = file.getFullPathName().toRawUTF8();
        const auto before = file.loadFileAsString();
        ASSERT_EQ (chmod (path, 0444), 0);
        growTheNextSave (p);
        p.setPresetName ("OTHER");
        const auto undoSteps = p.undoStack.size();

        const auto refused = kind->save (p);
        EXPECT_EQ ((int) refused.outcome, (int) Outcome::fileWriteProtected);
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_EQ (p.presetName(), "OTHER");
        EXPECT_EQ (p.undoStack.size(), undoSteps);
        struct stat st;
        ASSERT_EQ (stat (path, &st), 0);
        EXPECT_EQ (st.st_mode & 0777, 0444u);

        // A file the user merely keeps private is replaced and stays private.
        ASSERT_EQ (chmod (path, 0600), 0);
        ASSERT_TRUE (kind->save (p));
        EXPECT_TRUE (kind->loadsBack (file));
        ASSERT_EQ (stat (path, &st), 0);
        EXPECT_EQ (st.st_mode & 0777, 0600u);
    }
}

TEST_F (SafeSave, FolderInTheWayOrNotWritable)
{
    KelvaneProcessor p;
    // A file where the presets folder should be: nothing can be created under it.
    auto folder = KelvaneProcessor::userPresetFolder();
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    const auto blocked = p.savePreset ("Keep");
    EXPECT_EQ ((int) blocked.outcome, (int) Outcome::failed);
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    ASSERT_TRUE (folder.deleteFile());

    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder; the read-only disk case of SafeSaveOnARealDisk covers it";
    ASSERT_TRUE (p.savePreset ("Keep"));
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    const auto denied = p.savePreset ("Keep");
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ ((int) denied.outcome, (int) Outcome::folderNotWritable);
}

// A small real file system (tmpfs) filled to its last page, then made read-only. Mounting
// needs root: the test runs itself again inside a private mount namespace (unshare), where
// the mount is its own and vanishes with it. Elsewhere it is skipped; the size-limit test
// above covers the short write everywhere.
namespace
{
constexpr const char* mountVariable = "KELVANE_TEST_TMPFS";

// Fills the file system under `dir` until only `leave` bytes are free.
class Filler
{
public:
    Filler (const juce::File& dir, size_t leave)
        : path (dir.getChildFile ("filler").getFullPathName())
    {
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> chunk (4096, 'x');
        off_t size = 0;
        for (ssize_t n; (n = ::write (fd, chunk.data(), chunk.size())) > 0;)
            size += n;
        EXPECT_EQ (errno, ENOSPC);
        EXPECT_EQ (::ftruncate (fd, size - (off_t) leave), 0);
        ::close (fd);
        struct statvfs fs;
        ::statvfs (dir.getFullPathName().toRawUTF8(), &fs);
        EXPECT_EQ (fs.f_bavail * fs.f_bsize, leave);
    }
    ~Filler() { ::unlink (path.toRawUTF8()); }

private:
    juce::String path;
};

bool remount (const juce::File& dir, unsigned long flags)
{
    return ::mount ("kelvane-test", dir.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | flags, "size=1m") == 0;
}

void runOnTheMountedDisk (const juce::File& disk)
{
    const juce::String previousHome = std::getenv ("HOME");
    setenv ("HOME", disk.getFullPathName().toRawUTF8(), 1);
    {
        std::unique_ptr<Filler> filler;
        // One page left: the larger file is cut short after its first page.
        expectAllOrNothing (
            unitKind, [&] { filler = std::make_unique<Filler> (disk, 4096); }, [&] { filler.reset(); },
            Outcome::diskFull);
        expectAllOrNothing (
            presetKind, [&] { filler = std::make_unique<Filler> (disk, 0); }, [&] { filler.reset(); },
            Outcome::diskFull);

        expectAllOrNothing (
            unitKind, [&] { ASSERT_TRUE (remount (disk, MS_RDONLY)); }, [&] { ASSERT_TRUE (remount (disk, 0)); },
            Outcome::folderNotWritable);
    }
    setenv ("HOME", previousHome.toRawUTF8(), 1);
}
} // namespace

TEST (SafeSaveOnARealDisk, FullOrReadOnlyLeavesTheOldFile)
{
    if (const char* mounted = std::getenv (mountVariable))
        return runOnTheMountedDisk (juce::File (mounted));

    const auto mountPoint = juce::File::createTempFile ("kelvane-tmpfs");
    ASSERT_TRUE (mountPoint.createDirectory());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const juce::String script = "mount -t tmpfs -o size=1m kelvane-test \"$1\" || exit 77; "
                                "export "
        + juce::String (mountVariable) + "=\"$1\"; exec \"$2\" --gtest_filter=\"$3\"";
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray {
        "unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", mountPoint.getFullPathName(),
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        juce::String (test->test_suite_name()) + "." + test->name() });
    const auto output = started ? child.readAllProcessOutput() : juce::String();
    const auto code = started ? child.getExitCode() : 77u;
    mountPoint.deleteRecursively();

    if (code == 77 || output.contains ("unshare failed"))
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root or a user namespace): " << output.trim();
    EXPECT_EQ (code, 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
