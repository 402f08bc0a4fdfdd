#pragma once
// The program's start: the receive queue, then the nine windows in their fixed order.
class QApplication;

// Creates everything the run needs; the main window is returned not yet shown.
void CreateWindows();
// Frees the windows and the receive queue at the end of the run.
void DestroyWindows();
