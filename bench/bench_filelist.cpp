// A large folder in the real main window: 100,000 files of which 10,000 are
// pictures. Against the standard library alone listing the folder, keeping
// the three extensions and sorting the names, once per reading:
//  - FileList/SelectFolder: the file list moves to the folder (one reading)
//    and repaints;
//  - FileList/SetFileType: one click on Options > Icons, which rebuilds the
//    mask piece by piece (three or four readings, the first of an empty mask);
//    the counters give the readings per click, the time per reading and per
//    reading that lists the folder (all but the empty mask's);
//  - Tree/SelectFolder: the directory tree moves to the folder, which also
//    looks for sub-directories in it, then the list follows (for reference).
#include "viewer_bench.h"

#include <QListWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 100000;

struct Folder {
    bench::Viewer viewer;
    Folder()
    {
        // The same names as bench_dir's: a tenth are pictures, some upper case.
        const fs::path dir = fs::path(viewer.drive().toStdString()) / "big";
        fs::create_directories(dir);
        static const char* const hits[] = {".bmp", ".ico", ".wmf", ".BMP"};
        static const char* const misses[] = {".txt", ".jpg", ".png", ".dat", ".c"};
        for (int i = 0; i < kFiles; ++i) {
            char file[64];
            const char* ext = i % 10 == 0 ? hits[(i / 10) % 4] : misses[i % 5];
            std::snprintf(file, sizeof file, "%s_%07d%s", (i % 3) ? "img" : "Photo", (i * 7919) % 1000003, ext);
            std::FILE* f = std::fopen((dir / file).c_str(), "w");
            if (f) std::fclose(f);
        }
        for (int i = 0; i < 10; ++i) viewer.write(QString("small/p%1.bmp").arg(i), "x");
    }
};

Folder& folder() { return bench::once<Folder>(); }

bool hasExtension(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".bmp" || ext == ".ico" || ext == ".wmf";
}

void BM_StdListSort(benchmark::State& state)
{
    const fs::path dir = fs::path(folder().viewer.drive().toStdString()) / "big";
    size_t n = 0;
    for (auto _ : state) {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (hasExtension(name)) names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        n = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["names"] = double(n);
}

void BM_FileList_SelectFolder(benchmark::State& state)
{
    TMainWnd* w = folder().viewer.wnd();
    for (auto _ : state) {
        state.PauseTiming();
        w->FileList->SetDirectory("C:\\small");
        QCoreApplication::processEvents();
        state.ResumeTiming();
        w->FileList->SetDirectory("C:\\big");
        w->FileList->Repaint();
    }
    state.counters["names"] = double(w->FileList->List()->count());
}

void BM_FileList_SetFileType(benchmark::State& state)
{
    TMainWnd* w = folder().viewer.wnd();
    w->FileList->SetDirectory("C:\\big");
    QCoreApplication::processEvents();
    const int before = w->FileList->readCount;
    for (auto _ : state) {
        w->MnuOptIcons->Click();
        w->FileList->Repaint();
    }
    // Every other click turns the icons back on: 3 and 4 readings in turn.
    const double readings = double(w->FileList->readCount - before) / double(state.iterations());
    if (!w->MnuOptIcons->Checked()) w->MnuOptIcons->Click();
    state.counters["readings"] = readings;
    state.counters["per_reading"] =
        benchmark::Counter(double(state.iterations()) * readings, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The first reading of each click is of the empty mask, which lists nothing.
    state.counters["per_listing"] = benchmark::Counter(double(state.iterations()) * (readings - 1),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Tree_SelectFolder(benchmark::State& state)
{
    TMainWnd* w = folder().viewer.wnd();
    for (auto _ : state) {
        state.PauseTiming();
        w->DirList->SetDirectory("C:\\small");
        QCoreApplication::processEvents();
        state.ResumeTiming();
        w->DirList->SetDirectory("C:\\big");
        QCoreApplication::processEvents();
    }
    state.counters["names"] = double(w->FileList->List()->count());
}

}  // namespace

BENCHMARK(BM_StdListSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileList_SelectFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileList_SetFileType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_SelectFolder)->Unit(benchmark::kMillisecond);

BRISQUEL_BENCH_MAIN()
