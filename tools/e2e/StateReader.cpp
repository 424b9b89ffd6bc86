/*
 * Reads a saved state from the file named on the command line, restores it into a real
 * KelvaneProcessor and prints one line per query. run first parses the arguments into a list of
 * Requests. readSettings then either takes the file as a bare state block or opens it as an XML
 * properties file. decodeState turns the filterState value into the binary block and checks its
 * root tag. Only when both succeed is the block passed to setStateInformation, and each query then
 * reads the restored processor's parameters, its "UI" child tree or the settings kept in Loaded;
 * the first failure ends the run with one line on err.
 */
#include "tools/e2e/StateReader.h"

#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace state_reader
{
namespace
{
// Exit statuses besides 0: statusMissing for a queried name that is absent, statusUnreadable for
// files, states and wrong arguments alike.
constexpr int statusMissing = 1, statusUnreadable = 2;

// The settings file as the framework's standalone host wrote it, and the decoded state block.
struct Loaded
{
    // Set only when the file is opened as a properties file and null for a bare state block;
    // decodeState and the setting query tell the two forms apart by this.
    std::unique_ptr<juce::PropertiesFile> settings;
    // Filled straight from the file for a bare block, or by decodeState from the base64 value.
    juce::MemoryBlock state;
};

// The magic of the framework's binary state block: "VC2!".
bool isStateBlock (const juce::MemoryBlock& data)
{
    static const char magic[] = { 'V', 'C', '2', '!' };
    // Strictly greater than the magic's size, so a file holding only those four bytes is not taken
    // as a block and falls through to the properties path.
    return data.getSize() > sizeof magic && std::memcmp (data.getData(), magic, sizeof magic) == 0;
}

std::string readSettings (const juce::File& file, Loaded& loaded)
{
    if (! file.existsAsFile())
        return "cannot read settings file " + file.getFullPathName().toStdString() + ": no such file";

    // A file written by the host's "Save current state..." is the bare state block.
    juce::MemoryBlock contents;
    // When loading fails or the magic differs, the same file is parsed again below as a properties
    // file.
    if (file.loadFileAsData (contents) && isStateBlock (contents))
    {
        loaded.state = std::move (contents);
        return {};
    }

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    loaded.settings = std::make_unique<juce::PropertiesFile> (file, options);
    // A file that opens but yields no properties is rejected just like an invalid one.
    if (! loaded.settings->isValidFile() || loaded.settings->getAllProperties().size() == 0)
        return "cannot read settings file " + file.getFullPathName().toStdString() + ": not a settings file";
    return {};
}

std::string decodeState (Loaded& loaded)
{
    // Only the properties path needs decoding; a bare block is already in loaded.state.
    if (loaded.settings != nullptr)
    {
        const auto encoded = loaded.settings->getValue ("filterState");
        if (encoded.isEmpty())
            return "the settings file holds no saved state (no filterState)";

        // The host's own base64 form of a memory block (size, a dot, then its alphabet): not RFC 4648.
        if (! loaded.state.fromBase64Encoding (encoded) || loaded.state.getSize() == 0)
            return "filterState is not an encoded memory block";
    }

    // A null result covers any block that is not the framework's binary XML form, including one
    // that decoded but holds other bytes.
    auto xml = juce::AudioProcessor::getXmlFromBinary (loaded.state.getData(), (int) loaded.state.getSize());
    if (xml == nullptr)
        return "the file holds no readable state block";
    // The comparison ignores case; any other root tag is named in the message, e.g.
    // "<OtherPlugin>".
    if (! xml->getTagName().equalsIgnoreCase ("Kelvane"))
        return "the file holds a state of <" + xml->getTagName().toStdString() + ">, not Kelvane";
    return {};
}

// Null for an unknown ID, which run turns into statusMissing.
juce::RangedAudioParameter* findParameter (KelvaneProcessor& processor, const std::string& id)
{
    return processor.apvts.getParameter (juce::String (id));
}

// An invalid tree when the state has no such child; it then has no properties, so dump prints no
// ui lines and every --ui query is missing.
juce::ValueTree uiChild (KelvaneProcessor& processor)
{
    return processor.apvts.state.getChildWithName (UiProps::tree);
}

float plainValue (const juce::RangedAudioParameter& p)
{
    // getValue is normalised to 0..1; converting back through the parameter's range gives the
    // plain value, so a skewed frequency range reads as about 220, not its normalised position.
    return p.convertFrom0to1 (p.getValue());
}

std::string oneLine (const juce::String& s)
{
    // Each CR and each LF becomes one space, so a CRLF pair becomes two and every answer stays on
    // one output line.
    return s.replaceCharacters ("\r\n", "  ").toStdString();
}

void dump (KelvaneProcessor& processor, std::ostream& out)
{
    // Non-ranged parameters are skipped because plainValue needs a range; UI properties follow in
    // the tree's own order.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            out << "param." << ranged->getParameterID() << '=' << formatValue (plainValue (*ranged)) << '\n';

    const auto ui = uiChild (processor);
    for (int i = 0; i < ui.getNumProperties(); ++i)
    {
        const auto name = ui.getPropertyName (i);
        out << "ui." << name.toString() << '=' << oneLine (ui.getProperty (name).toString()) << '\n';
    }
}
} // namespace

std::string usage()
{
    return "usage: kelvane_state FILE [--param ID] [--text ID] [--ui PROP] [--setting KEY] [--dump]\n"
           "  FILE           the standalone's settings file (~/.config/Kelvane.settings), or a\n"
           "                 state file saved from its Options menu\n"
           "  --param ID     plain value of parameter ID (\"0.5\", \"220\")\n"
           "  --text ID      parameter ID's value as the host shows it (\"ARMED\", \"-6.0 dB\")\n"
           "  --ui PROP      property PROP of the \"UI\" tree, as stored\n"
           "  --setting KEY  key KEY of the settings file itself (windowX, audioSetup, ...)\n"
           "  --dump         every parameter and \"UI\" property, one NAME=VALUE a line\n"
           "Each query prints one line, in order. Exit status 1: a queried name is not there;\n"
           "2: unreadable file or state, or wrong arguments.\n";
}

// Non-finite values are handled first: NaN never equals itself, so the round-trip loop would never
// match it.
std::string formatValue (float value)
{
    if (! std::isfinite (value))
        return std::isnan (value) ? "nan" : (value > 0 ? "inf" : "-inf");

    // The shortest fixed-point text that reads back as the same float (exponent form only for
    // magnitudes no parameter has).
    char text[48];
    const double magnitude = std::fabs ((double) value);
    // For 0.1f the loop tries "0" (reads back as 0, no match), then "0.1" (matches) and stops; for
    // 220.0f "220" matches at zero decimals.
    if (magnitude != 0.0 && (magnitude < 1.0e-4 || magnitude >= 1.0e9))
        std::snprintf (text, sizeof text, "%.9g", (double) value);
    else
        for (int decimals = 0; decimals <= 12; ++decimals)
        {
            // If no count up to 12 reads back exactly, text keeps the 12-decimal form.
            std::snprintf (text, sizeof text, "%.*f", decimals, (double) value);
            if (std::strtof (text, nullptr) == value)
                break;
        }
    std::string s (text);
    // -0.0f prints "-0" at zero decimals and compares equal on read-back, so it is mapped to "0"
    // here.
    return s == "-0" ? "0" : s;
}

int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string file;
    std::vector<Request> requests;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Help returns status 0 at once, even after other arguments.
        if (a == "--help" || a == "-h")
        {
            out << usage();
            return 0;
        }
        if (a == "--dump")
        {
            requests.push_back ({ Query::dump, {} });
            continue;
        }
        // Stays null unless the argument is one of the four query flags that take a name.
        const Query* query = nullptr;
        static const Query param = Query::param, text = Query::text, ui = Query::ui, setting = Query::setting;
        if (a == "--param")
            query = &param;
        else if (a == "--text")
            query = &text;
        else if (a == "--ui")
            query = &ui;
        else if (a == "--setting")
            query = &setting;

        if (query != nullptr)
        {
            // An empty next argument counts as missing, so a flag followed by "" is an argument
            // error.
            if (i + 1 >= args.size() || args[i + 1].empty())
            {
                err << "kelvane_state: " << a << " needs a name\n";
                return statusUnreadable;
            }
            // The pre-increment consumes the name so it is not taken as the file.
            requests.push_back ({ *query, args[++i] });
        }
        else if (a.rfind ("-", 0) == 0 || ! file.empty())
        {
            // A dash argument that is no known flag, or a second positional one, is rejected; the
            // first positional argument becomes the file.
            err << "kelvane_state: unexpected argument " << a << " (see --help)\n";
            return statusUnreadable;
        }
        else
            file = a;
    }

    if (file.empty())
    {
        err << "kelvane_state: no settings file given (see --help)\n";
        return statusUnreadable;
    }

    Loaded loaded;
    // Relative paths resolve against the working directory; a readSettings failure skips
    // decodeState, and either problem returns status 2 before anything is written to out.
    auto problem = readSettings (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (file)), loaded);
    if (problem.empty())
        problem = decodeState (loaded);
    if (! problem.empty())
    {
        err << "kelvane_state: " << problem << '\n';
        return statusUnreadable;
    }

    KelvaneProcessor processor;
    // Restoring through the processor lets it handle an older state itself, so queries see the
    // values the application would.
    processor.setStateInformation (loaded.state.getData(), (int) loaded.state.getSize());

    // Requests run in the order given; a missing name stops at once with status 1, leaving earlier
    // answers already written to out.
    for (const auto& r : requests)
    {
        switch (r.query)
        {
            case Query::dump:
                dump (processor, out);
                break;
            case Query::param:
            case Query::text:
            {
                auto* p = findParameter (processor, r.name);
                if (p == nullptr)
                {
                    err << "kelvane_state: no parameter " << r.name << '\n';
                    return statusMissing;
                }
                out << (r.query == Query::param ? formatValue (plainValue (*p)) : oneLine (p->getCurrentValueAsText()))
                    << '\n';
                break;
            }
            case Query::ui:
            {
                const auto ui = uiChild (processor);
                const juce::Identifier name (juce::String (r.name));
                if (! ui.hasProperty (name))
                {
                    err << "kelvane_state: the state's \"UI\" tree has no property " << r.name << '\n';
                    return statusMissing;
                }
                out << oneLine (ui.getProperty (name).toString()) << '\n';
                break;
            }
            case Query::setting:
            {
                const juce::String key (r.name);
                // Checked only when a setting is queried, so a bare block still answers other
                // queries; this case gives status 2, not 1.
                if (loaded.settings == nullptr)
                {
                    err << "kelvane_state: a saved state file has no settings keys\n";
                    return statusUnreadable;
                }
                if (! loaded.settings->containsKey (key))
                {
                    err << "kelvane_state: the settings file has no key " << r.name << '\n';
                    return statusMissing;
                }
                out << oneLine (loaded.settings->getValue (key)) << '\n';
                break;
            }
        }
    }
    return 0;
}
} // namespace state_reader
