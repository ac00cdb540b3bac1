#include "cli/Window.h"

#include "cli/CommandLine.h"

#include <QFile>
#include <QStringList>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr char kModule[] = "tarvelon-window.so";
constexpr char kEntry[] = "TarvelonWindow";
using Entry = int (*)(int argc, char** argv, const char* settings);

// Beside the program first, where a build leaves it; then where an install puts it from the
// program's folder, whatever its prefix; then where this build installs it.
QStringList Places() {
    QStringList places;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const QString program = QFile::decodeName(QByteArray(self, n));
        const QString folder = program.left(program.lastIndexOf('/') + 1);
        places << folder + kModule
               << folder + QStringLiteral(TARVELON_MODULE_FROM_BINDIR "/") + kModule;
    }
    places << QStringLiteral(TARVELON_MODULE_DIR "/") + kModule;
    return places;
}

} // namespace

int RunWindow(int argc, char** argv) {
    // Read here, before the window's module has anything of its own: --settings FILE.
    const QByteArray settings = QFile::encodeName(SettingsOption(argc, argv));
    QString why;
    for (const QString& place : Places()) {
        if (!QFile::exists(place))
            continue;
        // Its own copy of everything below the window: nothing of it is shared with this program.
        void* module = ::dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, kEntry)) : nullptr;
        if (entry)
            return entry(argc, argv, settings.isEmpty() ? nullptr : settings.constData());
        why = QString::fromLocal8Bit(::dlerror());
        break;
    }
    if (why.isEmpty())
        why = QString("%1 is in none of %2").arg(kModule, Places().join(", "));
    std::fprintf(stderr, "tarvelon: the window cannot be opened: %s\n", qPrintable(why));
    return 1;
}
