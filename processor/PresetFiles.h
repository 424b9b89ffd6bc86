#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Safe handling of the user's preset and comb-unit files: names typed by the user become
// file names inside one folder, and files are read as small plain XML documents only.
namespace PresetFiles
{

constexpr juce::int64 maxFileBytes = 256 * 1024;

// The two kinds of file. Their names are in the files users keep, so they never change.
struct Kind
{
    const char* rootTag;
    const char* extension;
    const char* version; // the version a save writes
};
inline constexpr Kind preset { "KelvanePreset", ".kelvane", "3" };
inline constexpr Kind combUnit { "KelvaneUnit", ".comb", "1" };
inline constexpr const char* nameAttribute = "name";
inline constexpr const char* versionAttribute = "version";

// A new document of the kind, holding its name and version.
juce::XmlElement newDocument (const Kind& kind, const juce::String& name);

// The name a document answers to: its name attribute, else its file's name.
juce::String storedName (const juce::XmlElement& document, const juce::File& file);

// NAME of a typed text: trimmed, made a legal file name and upper-cased; then control
// characters removed, leading "~", "." and spaces stripped and the result capped at 200 bytes
// of UTF-8. Empty when nothing is left.
juce::String nameFromTyped (const juce::String& typed);

// folder/NAME+extension, or a non-existent File when the name would not land directly inside
// the folder.
juce::File fileInFolder (const juce::File& folder, const juce::String& name, const juce::String& extension);

// The document of a regular file of at most maxFileBytes whose root tag is rootTag (letter
// case ignored); null for anything else. A document that SafeXml refuses (a document type
// declaration, an entity, bytes that are not UTF-8, ...) is refused.
std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file, const juce::String& rootTag);

// Files directly inside folder matching the pattern, sorted by full path ignoring case.
juce::Array<juce::File> listFiles (const juce::File& folder, const juce::String& pattern);

// A number stored in an attribute: absent or not finite ("nan", "inf", "1e999") gives the
// fallback; otherwise the framework's reading (the leading number, or 0).
double numberAttribute (const juce::XmlElement& element, const juce::String& name, double fallback);

// A text that is a number but not a finite one.
bool isNonFiniteNumber (const juce::String& text);

} // namespace PresetFiles
