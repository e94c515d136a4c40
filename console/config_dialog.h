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
// settings' controls, e.g. "edtEmpSyncIdleMins"). Number fields keep what is typed, as typed.
//
// Save writes what was entered, or nothing: an edited number field whose text is not a whole
// number within the field's range (its own, narrowed to what the programs keep as it is when
// they read the setting), and an edited log folder that cannot be made or written to, are
// refused with a message that names the field (its group and caption), says why, gives the
// range and says that nothing was saved; the dialog then shows that field, as typed.
//
// Save changes only what was edited: a control that still shows what it was loaded with leaves
// its setting, and the file's text of that setting, exactly as stored (a number outside the
// control's range, or one the programs replace when they read it, is shown as the programs
// read it and kept; a text of any length is kept whole).
// Enter in a field does nothing (no button is the default one). Each page scrolls when the
// screen is too small for the dialog; Tab visits the controls in the order they are read.
class TfrmMvynCfg final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMvynCfg)
public:
    explicit TfrmMvynCfg(QWidget* parent = nullptr);
    ~TfrmMvynCfg() override;

    // Globals to controls, and back. ScreenToGlobals throws EConvertError (naming the field and
    // its text) when an edited number field holds no whole number within its range; no global
    // is changed then.
    void GlobalsToScreen();
    void ScreenToGlobals();
    // The enabling rules; they do nothing while the controls are being loaded at opening.
    void SetBtnsAndLabels();
    void LoadAutoRunFromRegistry();
    void SaveAutoRunToRegistry();

    // The commands of the command bar. Save refuses what it cannot save as entered (above),
    // through the dialog seam, and passes on the writers' errors (shown by the application's
    // error box); nothing is saved then, and "Saved Successfully!!" shows only after a save.
    // The dialog stays open either way.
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
    bool refuseUnusableValue();
    // Shows `field` (its page, the focus in it) and the message `why` about it.
    void showProblem(QWidget* field, const QString& why);
    void fitToScreen();

    std::unique_ptr<Controls> c;
    bool AllowSetBtnsAndLabels = false;
    bool m_opened = false;
};
