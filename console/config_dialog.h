#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QShowEvent;
class QHideEvent;

// The console's configuration dialog over every setting of MAVO.INI, the test site of
// MavoTestSetup.ini and the console's start-up entry, on five pages: "General", "Databases",
// "Call Processing", "Monitor Display" and "Advanced Settings".
//
// It loads its controls from the global settings each time it is shown, stores them back and
// writes the files on Save (the dialog stays open), re-reads the files on Refresh and closes
// without saving on Close. Controls are found by their object names (the names of the
// settings' controls, e.g. "edtEmpSyncIdleMins"). Number fields keep what is typed; Save
// converts them, and a text that is not a number stores the setting's fallback, except in the
// eight on-time and grace tolerances, where it stops the save before anything is stored.
//
// Save changes only what was edited: a control that still shows what it was loaded with leaves
// its setting, and the file's text of that setting, exactly as stored (a number outside the
// control's range is shown at the range's end but kept; a text of any length is kept whole).
// Enter in a field does nothing (no button is the default one). Each page scrolls when the
// screen is too small for the dialog; Tab visits the controls in the order they are read.
class TfrmMvynCfg final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMvynCfg)
public:
    explicit TfrmMvynCfg(QWidget* parent = nullptr);
    ~TfrmMvynCfg() override;

    // Globals to controls, and back. ScreenToGlobals throws EConvertError (naming the text)
    // when a tolerance field holds no whole number; no global is changed then.
    void GlobalsToScreen();
    void ScreenToGlobals();
    // The enabling rules; they do nothing while the controls are being loaded at opening.
    void SetBtnsAndLabels();
    void LoadAutoRunFromRegistry();
    void SaveAutoRunToRegistry();

    // The commands of the command bar. Save passes on the writers' errors (shown by the
    // application's error box); the dialog stays open either way. Save refuses, with a message
    // that names the value the programs would use instead, an edited number that a program
    // would replace when it reads it (below or above the limit of its settings key); nothing
    // is saved then.
    void Save();
    void Refresh();

    // Test seam: the folder picker of the Browse buttons, given the dialog and the folder to
    // start at; it returns the chosen folder, or an empty text when cancelled. An empty
    // function brings back the standard folder dialog.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& startFolder)>;
    static void setFolderPicker(FolderPicker picker);

    struct Controls; // the controls and their bindings (private to the dialog's sources)

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildPages();
    void connectRules();
    void browseFolder(class QLineEdit* field, const QString& missingText);
    void rememberShown();
    bool refuseReplacedValue();
    void fitToScreen();

    std::unique_ptr<Controls> c;
    bool AllowSetBtnsAndLabels = false;
    bool m_opened = false;
};
