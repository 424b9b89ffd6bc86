#pragma once

// The instrument's own editor: every control of the panel on one fixed canvas, bound to
// the processor's parameters and wired to its editing functions. The widgets know nothing
// of the processor; everything that does lives here. Split by concern:
// EditorConstruction.cpp (building and wiring), EditorCanvas.cpp (size, scale, live
// resizing, keys, timers, teardown), EditorFrame.cpp (the frame step), EditorPages.cpp
// (the shown comb and the modulation page), EditorMenus.cpp (preset and comb menus, save
// dialogs), Backdrop.cpp (the painted panel behind the controls).

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/ContentView.h"
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"
#include "ui/controls/CombKnob.h"
#include "ui/look/CombLook.h"
#include "ui/controls/CombPanel.h"
#include "ui/controls/CrtButton.h"
#include "ui/screens/CrtScreen.h"
#include "ui/controls/CrtValue.h"
#include "ui/screens/EnvScreen.h"
#include "ui/controls/KeySwitch.h"
#include "ui/controls/LaunchButton.h"
#include "ui/controls/Lcd.h"
#include "ui/controls/Led.h"
#include "ui/controls/LfoJack.h"
#include "ui/screens/LfoScreen.h"
#include "ui/controls/SelectorKnob.h"
#include "ui/specimen/Tube.h"
#include "ui/controls/VoicingPad.h"

#include <array>
#include <functional>
#include <memory>

class KelvaneEditor : public juce::AudioProcessorEditor, public juce::DragAndDropContainer, public juce::Timer
{
public:
    explicit KelvaneEditor (KelvaneProcessor&);
    ~KelvaneEditor() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // One frame: polls the processor and writes what changed into the widgets.
    void tick (double now);

    // Shows comb c (clamped to 0..2): every per-comb control is bound to it anew.
    void displayComb (int comb);
    // True when the envelope page is stored in the "UI" tree.
    bool modPage() const;
    void showModPage (int page);

    void refreshLocks();
    void doUndo (bool redo);

    void showPresetMenu();
    void stepPreset (int direction);
    void askSaveName();
    void openCombMenu();
    void askSaveCombName();

    // The two menus and what a chosen id does, apart from showing them.
    juce::PopupMenu presetMenu (const juce::Array<juce::File>& userFiles) const;
    void presetMenuChosen (int id, const juce::Array<juce::File>& userFiles);
    juce::PopupMenu combMenu (const juce::Array<juce::File>& unitFiles, int comb) const;
    void combMenuChosen (int id, const juce::Array<juce::File>& unitFiles, int comb);

    void captureGestureShot();
    void commitResize();

    // The frame loop: one frame every periodMs (33, or 16 while GENERATE's flash runs), paced
    // so that a slow frame delays the next instead of queuing more, and paused with every
    // animation while the editor cannot be seen. Each frame is shown as soon as it is drawn.
    void startFrames (int periodMs);
    // Sets the timer, at `now`, for the frame after the one last ticked, on the period's grid.
    void scheduleNextFrame (double now);
    bool canBeSeen() const;
    void pauseFrames();
    void resumeFrames();
    bool framesPaused() const noexcept { return paused; }
    // True when the message thread had too little time to itself since the last frame (the
    // canvas picture for resizing not counted).
    bool frameWouldQueue();

    // The one-shot timer of live resizing: fires once, then runs its callback.
    class SettleTimer : public juce::Timer
    {
    public:
        std::function<void()> callback;

        void timerCallback() override
        {
            stopTimer();
            if (callback)
                callback();
        }
    };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // The editor's clock, in seconds: every editor time (frames, GENERATE, screen, tube).
    static double clock();

    KelvaneProcessor& processor;
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> lookAndFeel;
    juce::TooltipWindow tooltips { this, 700 };
    ContentView content;

    kvui::CombPanel combPanel;
    int currentComb = -1;

    kvui::CrtScreen screen;
    kvui::CrtButton saveCombButton { "SAVE COMB" };
    kvui::CrtButton loadCombButton { "LOAD COMB" };
    kvui::CrtValue bendValue { "BEND" };
    kvui::CrtValue spiralValue { "SPIRAL" };
    kvui::CrtButton drawButton { "DRAW" };
    kvui::CrtButton flatButton { "FLAT" };
    kvui::CrtButton tailButton { "TAIL FREE" };
    kvui::VoicingPad voicingPad;
    bool drawMode = false;

    kvui::Tube tube;

    std::array<std::unique_ptr<kvui::CombKnob>, 8> rowKnobs;
    std::array<std::unique_ptr<SliderAttachment>, 8> rowAttachments;
    kvui::CombKnob outputKnob { {}, kvui::amber, false, false };
    std::unique_ptr<SliderAttachment> outputAttachment;

    kvui::KeySwitch wildnessKey;

    kvui::LfoScreen lfoScreen;
    kvui::LfoJack lfoJack { false };
    kvui::CombKnob rateKnob { {}, kvui::amber, false, false };
    std::unique_ptr<SliderAttachment> rateAttachment;
    juce::TextButton syncButton { "SYNC" };
    juce::TextButton typeButton { "STR" };
    std::unique_ptr<ButtonAttachment> syncAttachment;
    int rateBinding = -1;
    int seenLfoGeneration = -1;

    juce::TextButton lfoTab { "LFO" };
    juce::TextButton envTab { "ENV" };
    kvui::EnvScreen envScreen;
    kvui::LfoJack envJack { true };
    std::array<std::unique_ptr<kvui::CombKnob>, 4> envKnobs;
    std::array<std::unique_ptr<SliderAttachment>, 4> envAttachments;

    kvui::SelectorKnob clipKnob;
    kvui::LaunchButton launchButton;
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    juce::TextButton saveButton { "SAVE" };
    kvui::Lcd presetDisplay;
    kvui::Led hvLed { kvui::red };
    kvui::Led armedLed { kvui::amber };

    std::array<std::unique_ptr<kvui::CombKnob>, 4> dispKnobs;
    std::array<std::unique_ptr<SliderAttachment>, 4> dispAttachments;
    juce::TextButton preButton { "PRE" };
    juce::TextButton postButton { "POST" };

    juce::TextButton autoGainButton { "AUTO GAIN" };
    std::unique_ptr<ButtonAttachment> autoGainAttachment;
    juce::TextButton bypassButton { "BYPASS" };
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    juce::TextButton kbdButton { "KBD" };
    std::unique_ptr<ButtonAttachment> kbdAttachment;
    std::unique_ptr<juce::ParameterAttachment> dispPostAttachment;

    double lastGenerateTime = -10.0;
    float coverValue = 0.0f;

    std::unique_ptr<juce::AlertWindow> dialog;

    // The backdrop's cache made at device scale `s` (kept while a snapshot is taken at another).
    void updateBackdrop (float s);
    // The cache drawn onto the canvas's graphics, one cache pixel per device pixel.
    void drawBackdropCache (juce::Graphics&) const;
    // The backdrop's pixels behind `area` (canvas units) at device scale `s`, as the canvas
    // paints them (what the response screen shows at its corners).
    juce::Image backdropBehind (juce::Rectangle<int> area, float s);
    juce::Image backdropCache;
    float backdropScale = 0.0f;

    SettleTimer resizeSettle, shotRefresh, showWatch;
    juce::Image gestureShot;
    bool liveResize = false;
    bool settingInitialBounds = true;
    bool capturingShot = false;

    // Watches the rate knob's own drags, so that a rebinding asked for in mid-drag (an undo
    // of SYNC, automation) waits for the release instead of leaving a gesture open.
    struct DragWatch : juce::Slider::Listener
    {
        bool dragging = false;
        void sliderValueChanged (juce::Slider*) override {}
        void sliderDragStarted (juce::Slider*) override { dragging = true; }
        void sliderDragEnded (juce::Slider*) override { dragging = false; }
    };
    DragWatch rateDrag;

    // Keeps the keyboard focus on the editor, so that its shortcuts work whatever was
    // clicked last: no control of the panel takes the focus for itself (the constructor
    // sees to that), and the editor takes it whenever its window holds it, from the moment
    // it shows and each time the window comes to the front.
    class FocusKeeper : public juce::ComponentMovementWatcher, public juce::FocusChangeListener
    {
    public:
        explicit FocusKeeper (KelvaneEditor&);
        ~FocusKeeper() override;

        void globalFocusChanged (juce::Component*) override;
        void componentPeerChanged() override { takeFocus(); }
        void componentVisibilityChanged() override { takeFocus(); }
        void componentMovedOrResized (bool, bool) override {}

    private:
        // Takes the focus only when the window already holds it and no text field does:
        // the editor never steals the focus from another window or from typing.
        void takeFocus();

        KelvaneEditor& editor;
    };
    FocusKeeper focusKeeper { *this };

private:
    void timerCallback() override;

    int framePeriod = 33;
    double frameDue = -1.0; // when the frame last ticked was due (clock seconds); -1: none yet
    bool paused = false;
    int framesToVisibilityCheck = 0;
    double frameCpuMark = -1.0, frameWallMark = -1.0;

    // What the frame's texts were last built from: a text is built again only when its
    // inputs change, so an idle frame allocates nothing.
    struct TextInputs
    {
        float freq = -1.0f, feedback = 0.0f, rate = -1.0f;
        int density = -1, note = -2, comb = -1, genome = -1, genCount = -1, seed = -1, division = -1, noteType = -1;
        bool keytrack = false, on = false, synced = false;
        unsigned mutations = ~0u;
        float stretch = -1.0f;
    };
    TextInputs shownTexts;

    // What the frame reads, looked up once.
    const std::atomic<float>* wildnessRaw = nullptr;
    const juce::Identifier uiTreeId { UiProps::tree };
    std::array<std::array<juce::Identifier, 8>, 3> lockIds;

    // The frame's steps, in the order tick runs them: each writes what it shows into its
    // widgets, which repaint only what changed.
    void showLaunchButton (double now);
    void showLamps (double now);
    void showCombSelection();
    void showScreen (const kv::CombParams& record, double now);
    void showScreenTexts (const kv::CombParams& record);
    void showScreenButtons (const kv::CombParams& record);
    void showPreset (const kv::CombParams& record);
    void showUndoRedo();
    void showLfoControls (int comb);
    void showModulationMotion();
    bool combOn (int comb) const;

    // Building steps of the constructor.
    void buildCombControls();
    void buildModulationControls();
    void buildScreenControls();
    void buildGlobalControls();
    void placeControls();
    void setInitialSize();

    // Handlers.
    void onGenerate();
    void onLockClicked (int index, const juce::String& baseId);
    void toggleDrawMode();
    void cycleChoice (const juce::String& id);

    // The response screen's record: the shown comb's without modulation, or the one given;
    // the screen is marked dirty when it changed.
    void refreshScreenRecord();
    void setScreenRecord (const kv::CombParams& record);
    void setCanvasTransform();
    void storeScale();

    // The painter of the canvas.
    void paintBackdrop (juce::Graphics&);

    juce::RangedAudioParameter* param (const juce::String& id) const;
    juce::RangedAudioParameter* combParam (const juce::String& baseId, int comb) const;

    // Opens a save dialog in `dialog`, replacing any open one; `onSave` runs with the typed
    // name when the user saves and says whether and why the save failed.
    void openSaveDialog (const juce::String& title, const juce::String& message, const juce::String& text,
                         std::function<SafeFileWrite::Result (const juce::String&)> onSave);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneEditor)
};
