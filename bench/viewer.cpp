// The documents list on 100,000 "doc" rows to its first picture, and the viewer's work on
// large pages: page 1 of a 300-page 600-dpi G4 TIFF, an A4 300-dpi colour JPEG, quarter and
// free rotations, TIFF save and append, and a repaint of the image box.
#include "data/tables.h"
#include "db/connection.h"
#include "imaging/formats.h"
#include "imaging/tiff.h"
#include "imaging/transform.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "viewer/doclistform.h"
#include "viewer/imageview.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

QString g_dir;
QString g_data;
QString g_tiff300;   // 300 pages, 600 dpi, black and white
QString g_tiff1;     // the same page alone
QString g_jpeg;      // A4 300 dpi colour
QImage g_bw600;      // one 600-dpi A4 page
QImage g_colour300;  // A4 300 dpi colour

// A page that looks like typed text: rows of word-sized black blocks on white.
QImage textPage(int w, int h, int dpi)
{
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    std::mt19937 rnd(7);
    QImage rgb(w, h, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    {
        QPainter p(&rgb);
        const int line = dpi / 6, margin = dpi;
        for (int y = margin; y < h - margin; y += line) {
            int x = margin;
            while (x < w - margin) {
                const int word = int(rnd() % (dpi / 2)) + dpi / 10;
                p.fillRect(x, y, std::min(word, w - margin - x), line / 2, Qt::black);
                x += word + dpi / 12;
            }
        }
        p.setPen(QPen(Qt::black, dpi / 100));
        p.drawRect(margin / 2, margin / 2, w - margin, h - margin);
    }
    img = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    return img;
}

QImage colourPage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 120, 40));
    g.setColorAt(1, QColor(200, 180, 90));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(Qt::darkBlue, 6));
    for (int i = 0; i < 40; ++i)
        p.drawLine(0, i * h / 40, w, (i * 7 % 40) * h / 40);
    p.end();
    img.setDotsPerMeterX(11811);
    img.setDotsPerMeterY(11811);
    return img;
}

void BM_DocumentListFirstPicture(benchmark::State& state)
{
    records::DataModule dm;
    records::openDataFolder(dm, g_data);
    for (auto _ : state) {
        auto f = std::make_unique<viewer::TDOCForm>(dm);
        f->resize(900, 600);
        f->show();
        const QPixmap pic = f->grab();
        benchmark::DoNotOptimize(pic.width());
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// As the viewer opens a file: its page count, then page 1; of the 300-page file and, as the
// floor, of a file of that one page. Both halves run by turns in one loop (which goes first
// alternates), so a change in the machine's load falls on both alike; the counters are each
// half's median over the iterations, wall and CPU in ms, and their ratios.
void BM_TiffFirstPageOf300(benchmark::State& state)
{
    auto open = [](const QString& file) {
        const int n = imaging::imageCount(file);
        auto pages = imaging::loadImages(file, false);
        benchmark::DoNotOptimize(n + pages.front().image.width());
    };
    // Page cache and allocator warm for both files before anything is timed.
    for (int i = 0; i < 3; ++i) {
        open(g_tiff300);
        open(g_tiff1);
    }
    std::vector<double> wall[2], cpu[2];
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = threadCpuMs();
            open(which == 0 ? g_tiff300 : g_tiff1);
            cpu[which].push_back(threadCpuMs() - c0);
            wall[which].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
        }
        ++turn;
    }
    const double w300 = median(wall[0]), w1 = median(wall[1]), c300 = median(cpu[0]), c1 = median(cpu[1]);
    state.counters["wall300"] = w300;
    state.counters["wall1"] = w1;
    state.counters["ratio"] = w1 > 0 ? w300 / w1 : 0;
    state.counters["cpu300"] = c300;
    state.counters["cpu1"] = c1;
    state.counters["cpuRatio"] = c1 > 0 ? c300 / c1 : 0;
}

void BM_JpegA4Colour300(benchmark::State& state)
{
    for (auto _ : state) {
        auto pages = imaging::loadImages(g_jpeg, false);
        benchmark::DoNotOptimize(pages.front().image.width());
    }
}

void BM_Rotate90Bw600(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(imaging::rotateQuarter(g_bw600, 90).width());
}

void BM_Rotate45ColourA4(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(imaging::rotate(g_colour300, 45).width());
}

void BM_TiffSave(benchmark::State& state)
{
    const QImage& img = state.range(0) ? g_colour300 : g_bw600;
    const QString path = g_dir + QStringLiteral("/save.tif");
    for (auto _ : state)
        imaging::saveImage(path, imaging::Page{img, {}});
}

void BM_TiffAppendTo300(benchmark::State& state)
{
    const QString path = g_dir + QStringLiteral("/append.tif");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(g_tiff300, path);
        state.ResumeTiming();
        imaging::appendTiffFile(path, imaging::Page{g_bw600, {}});
    }
}

void BM_Repaint(benchmark::State& state)
{
    records::Globals g;
    viewer::ViewerHost host;
    ui::ScriptedDialogs answers; // "Load all images in memory?" is answered No
    viewer::ImageViewer v(g, nullptr, host);
    v.OpenFile(g_tiff300);
    viewer::ImageView view(v);
    view.resize(900, 600);
    view.show();
    QImage target(view.viewport()->size(), QImage::Format_RGB32);
    {
        QPainter p(&target);
        view.render(p); // builds the scaled picture once
    }
    for (auto _ : state) {
        QPainter p(&target);
        view.render(p);
    }
}

} // namespace

BENCHMARK(BM_DocumentListFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_TiffFirstPageOf300)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_JpegA4Colour300)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Rotate90Bw600)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Rotate45ColourA4)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_TiffSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_TiffAppendTo300)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path();
    g_data = dir.filePath(QStringLiteral("daten"));
    data::createDataFolder(g_data);
    {
        db::Connection c;
        c.open(g_data);
        c.exec(QStringLiteral("BEGIN"));
        db::Statement st(c, QStringLiteral("INSERT INTO doc (Typ, ZuordnungID, Image, Text, Dateiname) VALUES (?, ?, '', ?, ?)"));
        const char* types[] = {"Flurstück", "Eigentümer", "Versammlung", "Sonstiges"};
        for (int i = 0; i < 100000; ++i) {
            st.reset();
            st.bindText(1, QString::fromUtf8(types[i % 4]));
            st.bindText(2, QString::number(100000 + (i * 7919) % 100000));
            st.bindText(3, QStringLiteral("Karte %1").arg(i));
            st.bindText(4, QStringLiteral("scan%1.tif").arg(i));
            st.step();
        }
        c.exec(QStringLiteral("COMMIT"));
    }
    g_bw600 = textPage(4960, 7016, 600);
    g_colour300 = colourPage(2480, 3508);
    g_tiff300 = dir.filePath(QStringLiteral("mappe300.tif"));
    imaging::writeTiffFile(g_tiff300, std::vector<imaging::Page>(300, imaging::Page{g_bw600, {}}));
    g_tiff1 = dir.filePath(QStringLiteral("seite1.tif"));
    imaging::writeTiffFile(g_tiff1, {imaging::Page{g_bw600, {}}});
    g_jpeg = dir.filePath(QStringLiteral("a4.jpg"));
    g_colour300.save(g_jpeg, "JPEG", 85);
    std::fprintf(stderr, "300-seitige TIFF-Datei: %lld Bytes.\n", QFileInfo(g_tiff300).size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
