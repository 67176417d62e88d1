/*
 * Screen that takes the name of a new label. Enter in the field or the Save control calls
 * actionSave, which refuses an empty name with a notice, hands the name to the memo library, and
 * closes the screen once the change is reported done. Escape or Close dismisses the screen without
 * saving.
 */
#include "AddViewController.h"

#include "AppGlobals.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "platform/ui/AlertView.h"

#include <QLineEdit>

namespace tavrel {

AddViewController::AddViewController(QWidget* parent) : ViewController(parent) {}

// Looked up by outlet name and may be null, hence the null checks before the field is used.
QLineEdit* AddViewController::textField() const {
    return outlet<QLineEdit>("textField");
}

void AddViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (QLineEdit* field = textField())
        connect(field, &QLineEdit::returnPressed, this, &AddViewController::actionSave);
    describeControl(textField(), "Label name");
    describeControl(outlet<QWidget>("btnSave"), "Save", Qt::Key_Return);
    describeControl(outlet<QWidget>("btnClose"), "Close", Qt::Key_Escape);
    addKeyAction(Qt::Key_Escape, [this] { actionClose(); });
}

void AddViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (QLineEdit* field = textField())
        field->setFocus(Qt::OtherFocusReason);
}

void AddViewController::actionSave() {
    const QString text = textField() != nullptr ? textField()->text() : QString();
    if (text.isEmpty()) {
        auto* alert = new AlertView("Notice", "Empty Label", nullptr, "Ok");
        alert->show();
        return;
    }
    // Taken as typed: blanks and duplicates are the user's choice.
    if (gDataManager != nullptr &&
        !reportLibraryChange(MemoLibrary::addLabel(*gDataManager, text.toStdString()),
                             "The label could not be added"))
        return; // the typed name stays for another try
    // Reached when the label was added, and also when gDataManager is null.
    dismissViewControllerAnimated(true);
}

void AddViewController::actionClose() {
    dismissViewControllerAnimated(true);
}

} // namespace tavrel
