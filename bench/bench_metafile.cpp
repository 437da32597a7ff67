// A metafile of 100,000 records in the real main window: filled rectangles
// and ellipses, lines and polygons under a brush that changes every eight
// records (objects created, selected and deleted as drawing programs do).
//  - Metafile/Parse, Metafile/Play: the reader alone, and one playback at the
//    pane's size into an image: together, the floor of a first showing;
//  - Metafile/Select/zoom:0|1: the file list's selection moves to it from a
//    small bitmap, until the window is repainted;
//  - Metafile/ToggleZoom: one Options > Zoom click on it, until repainted
//    (every other click turns zoom back off);
//  - Metafile/Paint/zoom:0|1: one more repaint of the shown picture (an
//    expose: a menu or another window was over it);
//  - Metafile/Resize: at zoom on, the window made a few pixels larger (a new
//    size each time, as in a drag), until repainted.
#include "viewer_bench.h"

#include "codecs/wmf.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>

namespace {

constexpr int kRecords = 100000;

class Writer {
public:
    QByteArray bytes;
    int maxRecordWords = 3;
    void word(int v)
    {
        bytes.append(char(v & 255));
        bytes.append(char((v >> 8) & 255));
    }
    void dword(quint32 v)
    {
        word(int(v & 0xFFFF));
        word(int(v >> 16));
    }
    void record(int function, std::initializer_list<int> params)
    {
        const int words = 3 + int(params.size());
        maxRecordWords = std::max(maxRecordWords, words);
        dword(quint32(words));
        word(function);
        for (int p : params) word(p);
    }
};

QByteArray bigMetafile(int records)
{
    const int right = 8000, bottom = 6000, inch = 1440;
    Writer w;
    auto rng = [seed = 12345u]() mutable { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    int slot = 0;
    int count = 0;
    w.record(0x020B, {0, 0});            // SetWindowOrg
    w.record(0x020C, {bottom, right});   // SetWindowExt
    count += 2;
    while (count + 8 <= records) {
        const quint32 color = rng() & 0xFFFFFF;
        w.record(0x02FC, {0, int(color & 0xFFFF), int(color >> 16), 0});  // CreateBrushIndirect, solid
        w.record(0x012D, {slot});                                          // SelectObject
        w.record(0x01F0, {1 - slot});                                      // DeleteObject: the previous brush
        slot = 1 - slot;
        const int x = int(rng() % (right - 400)), y = int(rng() % (bottom - 400));
        const int sx = 20 + int(rng() % 380), sy = 20 + int(rng() % 380);
        w.record(0x041B, {y + sy, x + sx, y, x});                          // Rectangle
        w.record(0x0418, {y + sy / 2, x + sx / 2, y, x});                  // Ellipse
        w.record(0x0214, {y, x});                                          // MoveTo
        w.record(0x0213, {y + sy, x + sx / 3});                            // LineTo
        w.record(0x0324, {4, x, y + sy, x + sx, y + sy, x + sx / 2, y + sy / 3, x + sx / 4, y});  // Polygon
        count += 8;
    }
    w.record(0, {});  // EOF

    QByteArray file;
    Writer h;
    h.dword(0x9AC6CDD7u);
    h.word(0);
    h.word(0);
    h.word(0);
    h.word(right);
    h.word(bottom);
    h.word(inch);
    h.dword(0);
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2) sum ^= quint16(uchar(h.bytes[i]) | (uchar(h.bytes[i + 1]) << 8));
    h.word(sum);
    h.word(1);       // memory metafile
    h.word(9);       // header words
    h.word(0x0300);  // version
    h.dword(quint32(9 + w.bytes.size() / 2));
    h.word(2);       // object slots
    h.dword(quint32(w.maxRecordWords));
    h.word(0);
    return h.bytes + w.bytes;
}

const QByteArray& metafileBytes()
{
    static const QByteArray b = bigMetafile(kRecords);
    return b;
}

QByteArray smallBitmap()
{
    QByteArray b(54 + 8 * 4 * 3, '\0');
    b[0] = 'B';
    b[1] = 'M';
    b[10] = 54;
    b[14] = 40;
    b[18] = 8;
    b[22] = 4;
    b[26] = 1;
    b[28] = 24;
    return b;
}

struct Shown {
    bench::Viewer viewer{"pics"};
    Shown()
    {
        viewer.write("pics/big.wmf", metafileBytes());
        viewer.write("pics/small.bmp", smallBitmap());
        viewer.reread();
    }
    TMainWnd* wnd() const { return viewer.wnd(); }
};

Shown& shown() { return bench::once<Shown>(); }

void BM_Parse(benchmark::State& state)
{
    const QByteArray& bytes = metafileBytes();
    int records = 0;
    for (auto _ : state) {
        auto mf = codecs::Metafile::parsePlaceable(bytes);
        records = mf->recordCount();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = records;
}

void BM_Play(benchmark::State& state)
{
    const auto mf = codecs::Metafile::parsePlaceable(metafileBytes());
    // The pane's size at zoom on in the benchmark window, or the natural size.
    const QSize size = state.range(0) ? QSize(540, 491) : mf->naturalSize(96);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        img.fill(0u);
        QPainter p(&img);
        mf->play(p, QRectF(QPointF(0, 0), size));
    }
    state.counters["w"] = size.width();
    state.counters["h"] = size.height();
}

void BM_Select(benchmark::State& state)
{
    Shown& s = shown();
    s.viewer.setZoom(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        s.viewer.select("small.bmp");
        QCoreApplication::processEvents();
        state.ResumeTiming();
        s.viewer.select("big.wmf");
    }
}

void BM_ToggleZoom(benchmark::State& state)
{
    Shown& s = shown();
    s.viewer.setZoom(false);
    s.viewer.select("big.wmf");
    for (auto _ : state) {
        s.wnd()->MnuOptZoom->Click();
        s.wnd()->Repaint();
    }
    s.viewer.setZoom(false);
}

void BM_Paint(benchmark::State& state)
{
    QWidget* image = bench::repaintLoop(state, shown().viewer, "big.wmf", state.range(0));
    state.counters["w"] = image->width();
    state.counters["h"] = image->height();
}

void BM_Resize(benchmark::State& state)
{
    bench::resizeLoop(state, shown().viewer, "big.wmf");
}

}  // namespace

BENCHMARK(BM_Parse)->Name("Metafile/Parse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Play)->Name("Metafile/Play")->ArgName("zoom")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select)->Name("Metafile/Select")->ArgName("zoom")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleZoom)->Name("Metafile/ToggleZoom")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Name("Metafile/Paint")->ArgName("zoom")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize)->Name("Metafile/Resize")->Unit(benchmark::kMillisecond);

BRISQUEL_BENCH_MAIN()
