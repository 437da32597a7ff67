#pragma once
// The running viewer for benchmarks: the real main window on the offscreen
// platform, over one drive C: that is a temporary folder. Error boxes are
// counted instead of shown (a modal box would stop the run).
#include "forms/Brisque0.h"
#include "forms/Brisque1.h"
#include "rtl/dos.h"
#include "vcl/dialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

class Viewer {
public:
    // startDir: a folder under the drive, made if missing.
    explicit Viewer(const QString& startDir = "start")
    {
        drive_ = dir_.path() + "/driveC";
        QDir().mkpath(drive_ + "/" + startDir);
        rtl::DriveInfo c;
        c.letter = QLatin1Char('C');
        c.mountPoint = QFile::encodeName(drive_);
        c.kind = rtl::DriveKind::Fixed;
        c.fsType = "ext4";
        rtl::Dos::install({c}, QFile::encodeName(drive_ + "/" + startDir));
        oldHook_ = vcl::setMessageHook([this](const vcl::MessageRequest& r) {
            ++errors;
            std::fprintf(stderr, "error box: %s\n", qPrintable(r.text));
            return 1;
        });
        vcl::InitializeLibrary();
        vcl::Application->SetTitle("Picture Viewer");
        vcl::Application->CreateForm(MainWnd);
        vcl::Application->CreateForm(AboutBox);
        MainWnd->Show();
        QCoreApplication::processEvents();
    }
    ~Viewer()
    {
        vcl::Application->Shutdown();
        delete vcl::Application;
        vcl::Application = nullptr;
        MainWnd = nullptr;
        AboutBox = nullptr;
        vcl::setMessageHook(oldHook_);
        QDir::setCurrent(QDir::tempPath());
    }
    TMainWnd* wnd() const { return MainWnd; }
    // After files were written: the list reads its folder again and the
    // window takes the size the benchmarks are measured at.
    void reread()
    {
        wnd()->FileList->Update();
        wnd()->Window()->resize(800, 600);
        QCoreApplication::processEvents();
    }
    // Selects a file of the list by name, then lets the window repaint.
    void select(const char* name)
    {
        wnd()->FileList->SetItemIndex(int(wnd()->FileList->Items().indexOf(name)));
        wnd()->Repaint();
    }
    void setZoom(bool on)
    {
        if (wnd()->Image->Stretch() != on) wnd()->MnuOptZoom->Click();
        QCoreApplication::processEvents();
    }
    // The host folder of C:.
    const QString& drive() const { return drive_; }
    QString host(const QString& rel) const { return drive_ + "/" + rel; }
    void write(const QString& rel, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(host(rel)).path());
        QFile f(host(rel));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(host(rel)));
            std::exit(1);
        }
    }
    int errors = 0;

private:
    QTemporaryDir dir_;
    QString drive_;
    vcl::MessageHook oldHook_;
};

// What must go before the application object does (a viewer, its folder).
inline std::vector<std::function<void()>>& endings()
{
    static std::vector<std::function<void()>> list;
    return list;
}
inline void atEnd(std::function<void()> f) { endings().push_back(std::move(f)); }

// One object for the whole run, made on first use, gone before the
// application object.
template <class T>
T& once()
{
    static T* object = [] {
        auto* p = new T;
        atEnd([p] { delete p; });
        return p;
    }();
    return *object;
}

// One repaint of the picture pane per iteration, `file` shown, zoom as
// asked; returns the pane.
inline QWidget* repaintLoop(benchmark::State& state, Viewer& v, const char* file, bool zoom)
{
    v.setZoom(zoom);
    v.select(file);
    QWidget* image = v.wnd()->Image->Widget();
    for (auto _ : state) image->repaint();
    return image;
}

// A window drag at zoom on, `file` shown: every size is new (the sizes come
// back only after 40 steps).
inline void resizeLoop(benchmark::State& state, Viewer& v, const char* file)
{
    v.setZoom(true);
    v.select(file);
    QWidget* window = v.wnd()->Window();
    const QSize start = window->size();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 40;
        window->resize(start + QSize(7, 5) * step);
        QCoreApplication::processEvents();
    }
    window->resize(start);
    v.setZoom(false);
}

// Google Benchmark's main with an application object on the offscreen
// platform (unless another one is asked for).
inline int run(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    while (!endings().empty()) {
        auto f = std::move(endings().back());
        endings().pop_back();
        f();
    }
    return 0;
}

// Resident set of this process (VmRSS), and its peak (VmHWM) since the last
// resetPeak(), in MiB.
inline double statusMiB(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
inline double rssMiB() { return statusMiB("VmRSS:"); }
inline double peakMiB() { return statusMiB("VmHWM:"); }
inline void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

}  // namespace bench

#define BRISQUEL_BENCH_MAIN() \
    int main(int argc, char** argv) { return bench::run(argc, argv); }
