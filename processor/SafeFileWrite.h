#pragma once

#include <juce_core/juce_core.h>

// Replacing a user's file all or nothing: the new content goes to a temporary file beside
// it, every write is checked, the temporary file is synced to the disk and only then renamed
// over the old one. On any failure the temporary file is removed and the old file keeps every
// byte. (The framework's own file writers can rename a short temporary file over a good one.)
namespace SafeFileWrite
{

enum class Outcome
{
    saved,
    refusedName, // the caller's: the typed name gives no file name
    diskFull, // no space left, or the user's quota is used up
    folderNotWritable, // the folder cannot be created or written (permissions, read-only disk)
    fileWriteProtected, // the existing file is marked read-only: the user's protection is kept
    failed // any other error; `reason` says which
};

struct Result
{
    Outcome outcome = Outcome::saved;
    juce::String reason; // the system's text for the error, empty when saved

    bool ok() const { return outcome == Outcome::saved; }
    explicit operator bool() const { return ok(); }
};

// Makes `file` hold exactly `size` bytes of `data`, creating its folder (and the folder's
// parents) when missing.
Result replaceFile (const juce::File& file, const void* data, size_t size);

// The element as a document in the framework's default text format (the bytes
// juce::XmlElement::writeTo gives), written by replaceFile.
Result replaceWithDocument (const juce::File& file, const juce::XmlElement& document);

} // namespace SafeFileWrite
