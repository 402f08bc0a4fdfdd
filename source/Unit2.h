#pragma once
// The source-file window: the Forth source editor and the upload controls.
#include "common/HideOnClose.h"

#include <QMainWindow>

class QAction;
class QPushButton;

class TSourceFile : public HideOnClose<QMainWindow> {
    Q_OBJECT
public:
    explicit TSourceFile(QWidget *parent = nullptr);

    // "Cancel upload": its Tag is CancelRequested.
    QPushButton *btCancel;
    // "Save to SDcard": its Tag is SdPromptSeen.
    QAction *SavetoSDcard1;

public slots:
    void btCancelClick();
};

extern TSourceFile *SourceFile;
