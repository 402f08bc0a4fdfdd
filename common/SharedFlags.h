#pragma once
// Process-wide state that is not kept on a control.
namespace SharedFlags {
// True while an upload's line loop runs; the display timer repaints the pane then.
inline bool UploadActive = false;
}
