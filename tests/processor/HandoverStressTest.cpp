// The audio thread against a message thread that edits everything that reaches it: LFO shapes
// and voicings published, states restored, knobs dragged, steps undone and redone, presets
// loaded. Run under ThreadSanitizer (a KELVANE_SANITIZE=thread build, with
// KELVANE_STRESS_SECONDS set for a longer run) it must report nothing from the plug-in's code;
// in every build the audio must stay finite and no torn table may reach the sound.
#include "ProcessorFixture.h"
#include "processor/HandoverText.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
double stressSeconds()
{
    if (const char* s = std::getenv ("KELVANE_STRESS_SECONDS"))
        return juce::jlimit (0.1, 3600.0, juce::String (s).getDoubleValue());
    return 1.0;
}

// Every LFO table the message thread publishes here is flat at a multiple of 1/1000, so a
// value read from a table mixed of two publications would (almost always) fall between them.
bool isPublishedLevel (float v)
{
    const float scaled = v * 1000.0f;
    return std::abs (scaled - std::round (scaled)) < 0.01f;
}
} // namespace

TEST_F (ProcessorFixture, HandoverStressAudioThreadAgainstMessageThreadEdits)
{
    prepare (48000.0, 128);
    for (int k = 0; k < 3; ++k)
    {
        set (ParamIDs::comb ("on", k), 1.0f);
        set (ParamIDs::comb ("lfoRate", k), 20.0f);
        set (ParamIDs::comb ("mod_freq", k), 0.3f);
    }
    // This thread is the message thread, as the editor's and the host's calls are.
    juce::Random random (2);
    const auto level = [&random] { return (float) random.nextInt (1001) / 1000.0f; };
    const auto flatShape = [&level]
    {
        const float y = level();
        return kv::LfoShape { { { 0.0f, y, 0.0f }, { 1.0f, y, 0.0f } } };
    };
    const auto publishFlatShapes = [&]
    {
        for (int k = 0; k < 3; ++k)
        {
            const auto shape = flatShape();
            p.uiState().setProperty (ParamIDs::comb ("lfoShape", k), HandoverText::lfoShapeToText (shape), nullptr);
            p.publishLfoTable (k, shape);
        }
    };
    publishFlatShapes();
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    std::atomic<bool> stop { false }, nonFinite { false }, torn { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::Random random (1);
            for (int b = 0; ! stop.load(); ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 128; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                juce::MidiBuffer midi;
                midi.addEvent (b % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + b % 30, (juce::uint8) 90)
                                          : juce::MidiMessage::noteOff (1, 40 + (b - 1) % 30),
                               b % 200);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 128; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            nonFinite = true;
                for (int k = 0; k < 3; ++k)
                    if (! isPublishedLevel (p.lfoValue[k].load()))
                        torn = true;
                ++blocks;
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        const int k = rounds % 3;
        switch (rounds++ % 8)
        {
            case 0: // an LFO-screen drag: shapes published in a row
                p.beginLfoEdit (k);
                for (int i = 0; i < 5; ++i)
                    publishFlatShapes();
                p.lfoEditOpen = false; // the gesture's end, as the editor closes it
                p.flushUndo();
                break;
            case 1:
            {
                std::array<float, KelvaneProcessor::voicingLevels> levels;
                for (auto& v : levels)
                    v = level();
                p.setVoicing (k, levels);
                break;
            }
            case 2: // a knob drag
            {
                auto* param = p.apvts.getParameter (ParamIDs::comb ("freq", k));
                param->beginChangeGesture();
                for (int i = 0; i < 10; ++i)
                    param->setValueNotifyingHost (random.nextFloat());
                param->endChangeGesture();
                break;
            }
            case 3:
                p.setStateInformation (saved.getData(), (int) saved.getSize());
                publishFlatShapes();
                break;
            case 4:
                p.undo();
                p.undo();
                p.redo();
                publishFlatShapes();
                break;
            case 5:
                p.loadFactoryPreset (rounds % 18);
                p.setModBipolar (k, "freq", rounds % 2 == 0);
                break;
            case 6:
                p.generate (k);
                publishFlatShapes();
                break;
            default:
            {
                const auto c = p.combParamsWith (k, p.lfoValue[k].load(), p.envLevel[k].load());
                EXPECT_TRUE (std::isfinite (c.freq));
                break;
            }
        }
    }
    stop = true;
    audio.join();

    EXPECT_FALSE (nonFinite.load());
    EXPECT_FALSE (torn.load()) << "a table mixed of two publications reached the sound";
    EXPECT_GT (blocks.load(), 0);
    std::printf ("stress: %d message-thread rounds against %d audio blocks\n", rounds, blocks.load());
}
