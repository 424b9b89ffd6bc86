/*
 * Turns a typed name into a file name that stays directly inside one folder, and reads and lists
 * the small XML documents kept there. nameFromTyped and fileInFolder run one after the other
 * before a save: the first cleans the text and the second refuses any result that would not land
 * as a direct child. readDocument checks the file's kind and size before reading it, and checks
 * the bytes read again. numberAttribute relies on isNonFiniteNumber so that NaN or infinity never
 * reaches a caller that expects a plain number.
 */
#include "processor/PresetFiles.h"
#include "processor/NumberText.h"
#include "processor/SafeXml.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace PresetFiles
{

juce::String nameFromTyped (const juce::String& typed)
{
    // Upper-casing comes after createLegalFileName, so the case change applies to the already
    // legalised text.
    auto name = juce::File::createLegalFileName (typed.trim()).toUpperCase();

    // Characters are copied one code point at a time, keeping only those from 0x20 upward and
    // dropping DEL (0x7f).
    juce::String kept;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p != 0x7f)
            kept += juce::String::charToString (*p);
    // A leading "~" or "." would name the home folder or a hidden or parent entry.
    name = kept.trimCharactersAtStart ("~. ");

    // One whole character is dropped on each pass, so a multi-byte character is never split. For
    // example, 201 bytes that end in a two-byte character lose that whole character and end at 199
    // bytes.
    while (name.getNumBytesAsUTF8() > 200)
        name = name.dropLastCharacters (1);
    return name;
}

juce::XmlElement newDocument (const Kind& kind, const juce::String& name)
{
    juce::XmlElement document (kind.rootTag);
    document.setAttribute (nameAttribute, name);
    document.setAttribute (versionAttribute, kind.version);
    return document;
}

juce::String storedName (const juce::XmlElement& document, const juce::File& file)
{
    return document.hasAttribute (nameAttribute) ? document.getStringAttribute (nameAttribute)
                                                 : file.getFileNameWithoutExtension();
}

juce::File fileInFolder (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    if (name.isEmpty())
        return {};
    const auto file = folder.getChildFile (name + extension);
    // A name that getChildFile resolves somewhere else, or rewrites on the way, fails one of these
    // two comparisons and gives the empty File.
    if (file.getParentDirectory() != folder || file.getFileName() != name + extension)
        return {};
    return file;
}

std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file, const juce::String& rootTag)
{
    std::error_code error;
    const std::filesystem::path path { file.getFullPathName().toStdString() };
    // The error_code overloads report failure in error instead of throwing. The default File is
    // refused before any filesystem call.
    if (file == juce::File() || ! std::filesystem::is_regular_file (path, error) || error)
        return nullptr;
    const auto size = std::filesystem::file_size (path, error);
    if (error || size > (std::uintmax_t) maxFileBytes)
        return nullptr;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;
    juce::MemoryBlock bytes;
    // Reading at most one byte past the limit lets the check below catch a file that grew after
    // file_size was read.
    in.readIntoMemoryBlock (bytes, maxFileBytes + 1);
    if ((juce::int64) bytes.getSize() > maxFileBytes)
        return nullptr;

    // Read by the checked reader: a document type declaration, an entity, bytes that are not
    // UTF-8 or a malformed document are refused before the framework sees any text.
    auto root = SafeXml::parse (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return nullptr;
    return root;
}

juce::Array<juce::File> listFiles (const juce::File& folder, const juce::String& pattern)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
    // Sorting gives a fixed order whatever order the folder listing returns.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

bool isNonFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    // strtod reads "nan", "inf" and an overflowing "1e999" (which gives an infinity) as
    // non-finite, so each returns true. "12abc" reads as a finite 12, and "abc" reads nothing
    // because end stays at the start, so both return false.
    return end != utf8.c_str() && ! std::isfinite (v);
}

double numberAttribute (const juce::XmlElement& element, const juce::String& name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const auto text = element.getStringAttribute (name);
    // Only text that parses as non-finite is replaced by the fallback; any other text goes to
    // NumberText::leading.
    if (isNonFiniteNumber (text))
        return fallback;
    return NumberText::leading (text);
}

} // namespace PresetFiles
