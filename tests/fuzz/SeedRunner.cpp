// Runs a fuzz target once on each file of the given folders (its seed corpus), without
// libFuzzer: the main build tests every target and every seed this way.
#include "FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <utility>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

int main(int argc, char **argv)
{
    QList<QDir> folders; // named before a target's set-up may change the current folder
    for (int i = 1; i < argc; ++i) folders.append(QDir(QDir(QString::fromLocal8Bit(argv[i])).absolutePath()));
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int seeds = 0;
    for (const QDir &folder : std::as_const(folders)) {
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile f(folder.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read the seed %s: %s\n", qPrintable(f.fileName()), qPrintable(f.errorString()));
                return 1;
            }
            const QByteArray seed = f.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(seed.constData()), size_t(seed.size()));
            ++seeds;
        }
    }
    if (seeds == 0) {
        std::fprintf(stderr, "no seeds found in the folders given\n");
        return 1;
    }
    std::printf("%d seeds passed\n", seeds);
    return 0;
}
