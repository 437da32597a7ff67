// Brisquel: a viewer for Windows bitmaps, icons and placeable metafiles.
#include "forms/Brisque0.h"
#include "forms/Brisque1.h"
#include <QApplication>
#include <cstdio>
#include <cstdlib>

static bool haveDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    return (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
}

int main(int argc, char** argv)
{
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "brisquel: no display. Start it on a desktop, or without one under a virtual X server:\n"
                     "  xvfb-run -a brisquel\n");
        return 1;
    }
    // The file list's window handle is asked for when a file is opened; that
    // must not turn its neighbours into native windows too.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // The viewer reads nothing from its command line, Qt's own options
    // (-reverse, -platform, -plugin ...) included; its environment still works.
    int ownArgc = argc > 0 ? 1 : 0;
    char* ownArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(ownArgc, ownArgv);
    QApplication::setApplicationName("brisquel");
    QIcon icon(QPixmap::fromImage(vcl::loadArt("MainIcon")));
    icon.addPixmap(QPixmap::fromImage(vcl::loadArt("MainIcon48")));
    QApplication::setWindowIcon(icon);

    vcl::InitializeLibrary();
    Application->SetTitle("Picture Viewer");
    Application->SetHelpFile("Brisquel.hlp");
    Application->CreateForm(MainWnd);
    Application->CreateForm(AboutBox);
    Application->Run();
    Application->Shutdown();
    return 0;
}
