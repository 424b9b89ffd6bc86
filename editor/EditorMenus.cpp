#include "editor/PluginEditor.h"
#include "editor/EditorTexts.h"

namespace
{
constexpr int firstFileId = 1000, saveAsId = 900, showFolderId = 901;

void revealFolder (const juce::File& folder)
{
    folder.createDirectory();
    folder.revealToUser();
}

// The names the presets answer to, factory first: a user preset by the name stored in
// it, which is what the display shows once it is loaded.
juce::StringArray presetNames (const juce::Array<juce::File>& userFiles)
{
    auto names = KelvaneProcessor::factoryPresetNames();
    for (const auto& f : userFiles)
        names.add (KelvaneProcessor::storedPresetName (f));
    return names;
}
} // namespace

juce::PopupMenu KelvaneEditor::presetMenu (const juce::Array<juce::File>& files) const
{
    const auto current = processor.presetName();
    const auto factory = KelvaneProcessor::factoryPresetNames();

    juce::PopupMenu menu;
    menu.addSectionHeader ("FACTORY");
    for (int j = 0; j < factory.size(); ++j)
        menu.addItem (j + 1, factory[j], true, current == factory[j]);

    menu.addSectionHeader ("YOURS");
    if (files.isEmpty())
        menu.addItem (-1, "(nothing saved yet)", false, false);
    // Ticked by the name the preset loads as, which may differ from its file name.
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (firstFileId + i, files[i].getFileNameWithoutExtension(), true,
                      current == KelvaneProcessor::storedPresetName (files[i]));

    menu.addSeparator();
    menu.addItem (saveAsId, "SAVE AS...");
    menu.addItem (showFolderId, "SHOW PRESET FOLDER");
    return menu;
}

void KelvaneEditor::presetMenuChosen (int id, const juce::Array<juce::File>& files)
{
    if (id <= 0)
        return;
    if (id >= firstFileId)
    {
        if (juce::isPositiveAndBelow (id - firstFileId, files.size()))
            processor.loadPresetFile (files[id - firstFileId]);
    }
    else if (id == showFolderId)
        revealFolder (KelvaneProcessor::userPresetFolder());
    else if (id == saveAsId)
        askSaveName();
    else
        processor.loadFactoryPreset (id - 1);
}

void KelvaneEditor::showPresetMenu()
{
    // The handler keeps the list it showed, so an id maps to the same file even if the
    // folder changes while the menu is open.
    const auto files = processor.userPresets();
    juce::Component::SafePointer<KelvaneEditor> safe (this);
    presetMenu (files).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetDisplay).withMinimumWidth (220),
        [safe, files] (int id)
        {
            if (auto* editor = safe.getComponent())
                editor->presetMenuChosen (id, files);
        });
}

void KelvaneEditor::stepPreset (int direction)
{
    const auto files = processor.userPresets();
    const auto names = presetNames (files);
    const int count = names.size();
    if (count == 0)
        return;

    const int b = names.indexOf (processor.presetName());
    int target;
    if (b < 0)
        target = direction > 0 ? 0 : count - 1;
    else
        target = ((b + direction) % count + count) % count;

    const int factoryCount = KelvaneProcessor::factoryPresetNames().size();
    if (target < factoryCount)
        processor.loadFactoryPreset (target);
    else
        processor.loadPresetFile (files[target - factoryCount]);
}

void KelvaneEditor::askSaveName()
{
    openSaveDialog ("SAVE PRESET", "Name of the preset (the three combs):", processor.presetName(),
                    [this] (const juce::String& typed) { return processor.savePreset (typed); });
}

juce::PopupMenu KelvaneEditor::combMenu (const juce::Array<juce::File>& files, int comb) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("LOAD INTO COMB " + juce::String (comb + 1));
    if (files.isEmpty())
        menu.addItem (-1, "(no comb saved yet: SAVE COMB)", false, false);
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (firstFileId + i, files[i].getFileNameWithoutExtension());
    menu.addSeparator();
    menu.addItem (showFolderId, "SHOW COMB FOLDER");
    return menu;
}

void KelvaneEditor::combMenuChosen (int id, const juce::Array<juce::File>& files, int comb)
{
    if (id >= firstFileId && juce::isPositiveAndBelow (id - firstFileId, files.size()))
        processor.loadCombUnit (comb, files[id - firstFileId]);
    else if (id == showFolderId)
        revealFolder (KelvaneProcessor::combUnitFolder());
}

void KelvaneEditor::openCombMenu()
{
    // The handler keeps the list and the comb it was opened for: the shown comb may change
    // while the menu is open.
    const int c = juce::jmax (currentComb, 0);
    const auto files = processor.combUnits();
    juce::Component::SafePointer<KelvaneEditor> safe (this);
    combMenu (files, c).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&loadCombButton).withMinimumWidth (220),
        [safe, files, c] (int id)
        {
            if (auto* editor = safe.getComponent())
                editor->combMenuChosen (id, files, c);
        });
}

void KelvaneEditor::askSaveCombName()
{
    const int c = juce::jmax (currentComb, 0);
    const int n = c + 1;
    const auto text = processor.presetName() + (c > 0 ? " " + juce::String (n) : juce::String());
    openSaveDialog ("SAVE COMB " + juce::String (n),
                    "Name of this comb (saved on its own, with its LFO and ENV):", text,
                    [this, c] (const juce::String& typed) { return processor.saveCombUnit (c, typed); });
}

void KelvaneEditor::openSaveDialog (const juce::String& title, const juce::String& message, const juce::String& text,
                                    std::function<SafeFileWrite::Result (const juce::String&)> onSave)
{
    dialog = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", text, {});
    dialog->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback acts only on the dialog it was made for, and only while the editor
    // lives: a newer dialog may have replaced it, and the framework may call a destroyed
    // dialog's callback later with result 0.
    juce::Component::SafePointer<KelvaneEditor> safe (this);
    const auto* made = dialog.get();
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, made, title, message, onSave] (int result)
                                 {
                                     auto* editor = safe.getComponent();
                                     if (editor == nullptr || editor->dialog.get() != made)
                                         return;

                                     const auto typed = editor->dialog->getTextEditorContents ("name");
                                     editor->dialog.reset();

                                     // A failed save (a refused name, a full disk, a folder or file that cannot be
                                     // written) is said so in a new dialog holding what was typed.
                                     if (result != 1)
                                         return;
                                     if (const auto saved = onSave (typed); ! saved)
                                         editor->openSaveDialog (title, EditorTexts::saveFailure (saved, typed), typed,
                                                                 onSave);
                                 }),
                             false);
}
