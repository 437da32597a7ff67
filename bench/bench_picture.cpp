// A large picture in the real main window: an 8000 x 8000 24-bit bitmap
// (192 MB on disk, 256 MB decoded).
//  - Picture/Read, Picture/Decode: the file read into memory, and read plus
//    decoded by our reader alone: the floor of showing it at all;
//  - Picture/Select/zoom:0|1: the file list's selection moves to it from a
//    small picture, until the window is repainted;
//  - Picture/ToggleZoom: one Options > Zoom click on it, until repainted
//    (every other click turns zoom back off);
//  - Picture/Scroll: at zoom off, the view moved 40 pixels down or up, until
//    repainted;
//  - Picture/Paint/zoom:0|1: one repaint of the picture at its natural size
//    (the visible part) and stretched into the pane;
//  - Picture/Resize: at zoom on, the window made a few pixels larger (a new
//    size each time, as in a drag), until repainted;
//  - QtDraw/source:N: what Qt itself does per paint for the stretched view:
//    QPainter::drawImage(target, image, source) from an N x N picture into
//    a 540 x 491 target (source:0 is a plain copy of a 540 x 491 image).
// peak_MB is the largest resident set of the whole process while the timed
// part ran (VmHWM, reset before each iteration); x_picture is that divided by
// the decoded picture's 256 MB.
#include "viewer_bench.h"

#include "codecs/bmp.h"
#include "rtl/fileio.h"

#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int kSide = 8000;
constexpr double kPictureMB = double(kSide) * kSide * 4 / 1e6;

// Written a row at a time: the benchmark itself must not hold the file.
void writeBitmap(const QString& path, int w, int h)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::exit(1);
    const int stride = (w * 3 + 3) / 4 * 4;
    QByteArray head(54, '\0');
    auto put = [&](int at, quint32 v, int n) {
        for (int i = 0; i < n; ++i) head[at + i] = char((v >> (8 * i)) & 255);
    };
    head[0] = 'B';
    head[1] = 'M';
    put(2, quint32(54 + qint64(stride) * h), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(w), 4);
    put(22, quint32(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, quint32(qint64(stride) * h), 4);
    f.write(head);
    QByteArray row(stride, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = char(x / 32);
            row[3 * x + 1] = char(y / 32);
            row[3 * x + 2] = char((x + y) / 64);
        }
        f.write(row);
    }
}

struct Pictures {
    bench::Viewer viewer{"pics"};
    Pictures()
    {
        writeBitmap(viewer.host("pics/big.bmp"), kSide, kSide);
        writeBitmap(viewer.host("pics/small.bmp"), 64, 48);
        viewer.reread();
    }
    TMainWnd* wnd() const { return viewer.wnd(); }
};

Pictures& pictures() { return bench::once<Pictures>(); }

// The largest peak over the iterations that called it.
struct Peak {
    double mb = 0;
    void start() { bench::resetPeak(); }
    void stop() { mb = std::max(mb, bench::peakMiB() * 1.048576); }
    void report(benchmark::State& state) const
    {
        state.counters["peak_MB"] = mb;
        state.counters["x_picture"] = mb / kPictureMB;
    }
};

const QByteArray& bigHostPath()
{
    static const QByteArray p = QFile::encodeName(pictures().viewer.host("pics/big.bmp"));
    return p;
}

void BM_Read(benchmark::State& state)
{
    const QByteArray& path = bigHostPath();
    for (auto _ : state) {
        auto bytes = rtl::readRegularFile(path, rtl::kMaxPictureFileBytes);
        benchmark::DoNotOptimize(bytes->data());
        state.PauseTiming();
        bytes.reset();
        state.ResumeTiming();
    }
}

void BM_Decode(benchmark::State& state)
{
    const QByteArray& path = bigHostPath();
    Peak peak;
    for (auto _ : state) {
        peak.start();
        std::optional<QImage> img;
        {
            auto bytes = rtl::readRegularFile(path, rtl::kMaxPictureFileBytes);
            img = std::move(codecs::decodeBmp(*bytes).value());
        }
        peak.stop();
        state.PauseTiming();
        img.reset();
        state.ResumeTiming();
    }
    peak.report(state);
}

void BM_Select(benchmark::State& state)
{
    Pictures& p = pictures();
    p.viewer.setZoom(state.range(0));
    Peak peak;
    for (auto _ : state) {
        state.PauseTiming();
        p.viewer.select("small.bmp");
        QCoreApplication::processEvents();
        peak.start();
        state.ResumeTiming();
        p.viewer.select("big.bmp");
        peak.stop();
    }
    peak.report(state);
}

void BM_ToggleZoom(benchmark::State& state)
{
    Pictures& p = pictures();
    p.viewer.setZoom(false);
    p.viewer.select("big.bmp");
    Peak peak;
    for (auto _ : state) {
        peak.start();
        p.wnd()->MnuOptZoom->Click();
        p.wnd()->Repaint();
        peak.stop();
    }
    p.viewer.setZoom(false);
    peak.report(state);
}

void BM_Scroll(benchmark::State& state)
{
    Pictures& p = pictures();
    p.viewer.setZoom(false);
    p.viewer.select("big.bmp");
    QScrollBar* bar = p.wnd()->ImageScrollBox->Area()->verticalScrollBar();
    bar->setValue(4000);
    QCoreApplication::processEvents();
    int step = 40;
    for (auto _ : state) {
        bar->setValue(bar->value() + step);
        step = -step;
        QCoreApplication::processEvents();
    }
}

void BM_Paint(benchmark::State& state)
{
    QWidget* image = bench::repaintLoop(state, pictures().viewer, "big.bmp", state.range(0));
    state.counters["widget_w"] = image->width();
    state.counters["widget_h"] = image->height();
}

void BM_Resize(benchmark::State& state)
{
    bench::resizeLoop(state, pictures().viewer, "big.bmp");
}

// No viewer: Qt's raster engine alone, into a backing-store-like target.
void BM_QtDraw(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QSize target(540, 491);
    QImage src;
    if (side) {
        src = QImage(side, side, QImage::Format_RGB32);
        src.fill(qRgb(10, 20, 30));
    } else {
        src = QImage(target, QImage::Format_RGB32);  // a copy, no scaling
        src.fill(qRgb(10, 20, 30));
    }
    QImage dst(target, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&dst);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(QPointF(0, 0), target), src, QRectF(src.rect()));
    }
}

}  // namespace

BENCHMARK(BM_Read)->Name("Picture/Read")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Name("Picture/Decode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select)->Name("Picture/Select")->ArgName("zoom")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleZoom)->Name("Picture/ToggleZoom")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)->Name("Picture/Scroll")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Name("Picture/Paint")->ArgName("zoom")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)->Name("Picture/Resize")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtDraw)->Name("QtDraw")->ArgName("source")->Arg(8000)->Arg(2000)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond);

BRISQUEL_BENCH_MAIN()
