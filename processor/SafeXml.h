#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reading the documents that come from outside: a host's saved state and the user's preset
// and comb-unit files. The framework's XML reader can loop for ever or read past its input on
// some malformed documents, and its strings take UTF-8 on trust; this reader checks every
// byte first, takes time linear in its input and limits nesting, attributes and children.
namespace SafeXml
{

// Well-formed UTF-8: no stray, overlong or truncated sequence, no surrogate, nothing past
// U+10FFFF.
bool isValidUtf8 (const char* data, size_t size);
bool isValidUtf8 (const juce::String& text);

// The root element of a document of elements and attributes in UTF-8 (an optional byte-order
// mark, XML declaration, comments, processing instructions, character data and CDATA are
// accepted and skipped; the five predefined entities and numeric character references are
// decoded). Null for anything else, including a document type declaration, an entity that is
// not predefined, a NUL byte or a reference to a character that is not allowed.
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size);

// The document of a state block as the framework's copyXmlToBinary writes it (magic, length,
// UTF-8 text, a zero byte); the text ends at its first NUL. Null when the block has another
// form or its text is not a document that parse accepts.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

} // namespace SafeXml
