// The undo history: whole-state snapshots taken when an edit starts and pushed when it ends,
// if the state changed. Message thread only.
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"

namespace
{
std::map<juce::String, juce::String> nonViewProperties (const juce::ValueTree& tree)
{
    std::map<juce::String, juce::String> result;
    if (! tree.isValid())
        return result;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! KelvaneProcessor::isViewProperty (name))
            result[name.toString()] = tree.getProperty (name).toString();
    }
    return result;
}
} // namespace

KelvaneProcessor::ScopedAction::ScopedAction (KelvaneProcessor& p)
    : processor (p)
{
    processor.checkpoint ("action" + juce::String (++processor.actionCounter));
    ++processor.actionDepth;
}

KelvaneProcessor::ScopedAction::~ScopedAction()
{
    --processor.actionDepth;
    const juce::ScopedLock lock (processor.undoLock);
    processor.flushUndoLocked();
}

bool KelvaneProcessor::isViewProperty (const juce::Identifier& property)
{
    for (auto* view : UiProps::viewProperties)
        if (property == juce::Identifier (view))
            return true;
    return false;
}

void KelvaneProcessor::checkpoint (const juce::String& label)
{
    if (restoreDepth > 0 || actionDepth > 0)
        return;

    const juce::ScopedLock lock (undoLock);
    flushUndoLocked();

    const double now = undoClock ? undoClock() : juce::Time::getMillisecondCounterHiRes() * 0.001;
    if (label != lastCheckpointLabel)
    {
        lastCheckpointLabel = label;
        lastCheckpointTime = now;
        checkpointRunHasStep = false;
        pendingSnapshot = std::make_unique<Snapshot> (capture());
        return;
    }

    const double since = now - lastCheckpointTime;
    lastCheckpointTime = now;
    // Within the window the edit joins the step the run already made. When the run has
    // made none (its first edit changed nothing), this edit opens one, or it would be lost.
    if (since < coalesceSeconds && checkpointRunHasStep)
        return;
    checkpointRunHasStep = false;
    pendingSnapshot = std::make_unique<Snapshot> (capture());
}

void KelvaneProcessor::flushUndoLocked()
{
    auto pending = std::move (pendingSnapshot);
    if (pending == nullptr)
        return;
    if (sameState (*pending, capture()))
        return;

    undoStack.push_back (std::move (*pending));
    if ((int) undoStack.size() > maxUndoSteps)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
    checkpointRunHasStep = true;
    sessionEditNotice.triggerAsyncUpdate();
}

void KelvaneProcessor::flushUndo()
{
    const juce::ScopedLock lock (undoLock);
    flushUndoLocked();
}

KelvaneProcessor::Snapshot KelvaneProcessor::capture() const
{
    Snapshot s;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && ranged->getParameterID() != "bypass")
            s.params[ranged->getParameterID()] = ranged->getValue();
    s.ui = uiTree().createCopy();
    return s;
}

bool KelvaneProcessor::sameState (const Snapshot& a, const Snapshot& b)
{
    if (a.params.size() != b.params.size())
        return false;
    for (auto ia = a.params.begin(), ib = b.params.begin(); ia != a.params.end(); ++ia, ++ib)
        if (ia->first != ib->first || ! (ia->second == ib->second))
            return false;
    return nonViewProperties (a.ui) == nonViewProperties (b.ui);
}

void KelvaneProcessor::apply (const Snapshot& snapshot)
{
    ++restoreDepth;

    // Host-visible but without gestures, so the undo hook does not see them.
    for (const auto& [id, value] : snapshot.params)
        if (auto* param = apvts.getParameter (id); param != nullptr && ! (param->getValue() == value))
        {
            param->setValue (value);
            param->sendValueChangedMessageToListeners (value);
        }

    auto ui = uiState();
    for (int i = ui.getNumProperties(); --i >= 0;)
    {
        const auto name = ui.getPropertyName (i);
        if (! isViewProperty (name) && ! (snapshot.ui.isValid() && snapshot.ui.hasProperty (name)))
            ui.removeProperty (name, nullptr);
    }
    if (snapshot.ui.isValid())
        for (int i = 0; i < snapshot.ui.getNumProperties(); ++i)
        {
            const auto name = snapshot.ui.getPropertyName (i);
            if (! isViewProperty (name))
                ui.setProperty (name, snapshot.ui.getProperty (name), nullptr);
        }

    for (int k = 0; k < numCombs; ++k)
    {
        publishLfoTable (k, lfoShape (k));
        publishVoicing (k);
    }
    refreshModPolarity();

    --restoreDepth;
}

void KelvaneProcessor::beginLfoEdit (int)
{
    checkpoint ("lfoShapeEdit" + juce::String (++actionCounter));
    lfoEditOpen = true;
}

void KelvaneProcessor::endLfoEdit()
{
    lfoEditOpen = false;
    flushUndo();
}

bool KelvaneProcessor::moveUndoStep (bool redo)
{
    Snapshot target;
    {
        const juce::ScopedLock lock (undoLock);
        flushUndoLocked();
        pendingSnapshot.reset();

        auto& source = redo ? redoStack : undoStack;
        auto& other = redo ? undoStack : redoStack;
        if (source.empty())
            return false;

        other.push_back (capture());
        target = std::move (source.back());
        source.pop_back();
        lastCheckpointLabel = {};
    }

    // Applied after the lock is released: applying notifies each parameter's listeners under
    // the parameter's own lock, and a gesture holds that lock while its hook takes this one.
    // One order for the two locks keeps them free of a cycle (the stacks are the message
    // thread's, so nothing else can move between the two).
    apply (target);
    sessionEditNotice.triggerAsyncUpdate();
    return true;
}

void KelvaneProcessor::SessionEditNotice::handleAsyncUpdate()
{
    // Parameters tell the host themselves; the rest of the state (locks, shapes, voicings,
    // polarities, preset names) only reaches the saved session if the host knows it changed.
    processor.updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

bool KelvaneProcessor::undo()
{
    return moveUndoStep (false);
}
bool KelvaneProcessor::redo()
{
    return moveUndoStep (true);
}

bool KelvaneProcessor::canUndo() const
{
    const juce::ScopedLock lock (undoLock);
    return ! undoStack.empty();
}

bool KelvaneProcessor::canRedo() const
{
    const juce::ScopedLock lock (undoLock);
    return ! redoStack.empty();
}
