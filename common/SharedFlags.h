#pragma once
// The flags that two windows share. Each lives on the object that owns it, as that
// object's Tag (common/Tag.h), and has named values and typed accessors here, so that
// no caller writes a bare 0, 1 or 2.
#include "common/Tag.h"

#include <QObject>

// The serial port's ReplyState: what the upload waits for after each line.
enum class ReplyState : int { Waiting = 0, EndOfLine = 1, TimedOut = 2 };
// The "Cancel upload" button's CancelRequested.
enum class CancelRequest : int { None = 0, Requested = 1 };
// "Save to SDcard"'s SdPromptSeen: the ESP32 board's "-->" prompt has come.
enum class SdPrompt : int { Waiting = 0, Seen = 1 };
// The words window's WordsCapture: received text is copied into its capture buffer.
enum class WordsCaptureState : int { Off = 0, On = 1 };

inline CancelRequest cancelRequestOf(const QObject *holder) { return CancelRequest(tagOf(holder)); }
inline void setCancelRequest(QObject *holder, CancelRequest value) { setTag(holder, int(value)); }
inline SdPrompt sdPromptOf(const QObject *holder) { return SdPrompt(tagOf(holder)); }
inline void setSdPrompt(QObject *holder, SdPrompt value) { setTag(holder, int(value)); }
inline WordsCaptureState wordsCaptureStateOf(const QObject *holder) { return WordsCaptureState(tagOf(holder)); }
inline void setWordsCaptureState(QObject *holder, WordsCaptureState value) { setTag(holder, int(value)); }

// The holder of ReplyState (the serial port component). The upload engine is told of
// every change by the signal, at once, from inside the setter's caller.
class ReplyHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ReplyState replyState() const { return ReplyState(tagOf(this)); }
    void setReplyState(ReplyState state)
    {
        setTag(this, int(state));
        emit replyStateChanged(state);
    }

signals:
    void replyStateChanged(ReplyState state);
};

// Process-wide state that is not kept on a control.
namespace SharedFlags {
// True while an upload's line loop runs; the display timer repaints the pane then.
inline bool UploadActive = false;
}
