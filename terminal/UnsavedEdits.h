#pragma once
// The narrow handle through which the main window asks, before "Exit" and before the
// program closes, whether edits that have not been saved may be left behind.
class UnsavedEdits {
public:
    virtual ~UnsavedEdits() = default;
    // Asks the user about unsaved edits, if there are any, and saves them when told to.
    // True when the program may end (nothing to save, saved, or discarded); false when
    // the user chose Cancel or saving failed, and the program goes on as it was.
    virtual bool settleUnsavedEdits() = 0;
};
