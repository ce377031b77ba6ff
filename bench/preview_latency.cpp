// Times the preview window as a user drives it: in mode "text", with a text
// watermark, its X offset is typed into the open
// preferences dialog; in mode "plain" (no overlay) the JPEG quality
// is set there. The clock runs until the new picture has been painted (and,
// separately, until its PSNR, which follows the picture and its byte count,
// is shown).
// A 1 ms timer on the GUI thread records the longest stretch in which the
// thread did not come back to its event loop, both as wall time (which counts
// the time the system gave the processor to others) and as the thread's own
// processor time between two ticks (the work it did in one stretch).
// Usage: bench_preview_latency RUNS text|plain FILE.tga...   (one line of figures per file;
// with KEPT_DETAIL set, what is kept after closing is split into anonymous
// memory and mapped files on standard error)
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/run/run.h"
#include "gui/themes/icons.h"
#include "gui/window/main_window.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/preview/preview_renderer.h"
#include "gui/preview/preview_window.h"
#include "gui/window/session.h"
#include "settings/settings.h"

namespace {

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMiB(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  const size_t n = std::strlen(key);
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
  if (f) std::fclose(f);
  return kib / 1024;
}

// Starts the peak resident size afresh from the current one.
void ResetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the event loop until done() holds, looking each millisecond. A loop of
// processEvents with a time limit would spin, since that call returns at once
// when nothing is pending, and take a processor from the threads being timed.
template <typename Done>
void RunUntil(Done done) {
  if (done()) return;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  look.start(1);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool text = argc >= 3 && std::strcmp(argv[2], "text") == 0;
  if (argc < 4 || (!text && std::strcmp(argv[2], "plain") != 0)) {
    std::fprintf(stderr, "usage: %s RUNS text|plain FILE.tga...\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  gui::LoadBuiltInIcons();
  ConversionSettings& s = GlobalSettings();
  ResetSettings(s, false);
  if (text) {
    s.doWatermark = 1;
    s.text = "%filename% %width%x%height%";
    s.fontSize = 28;
    s.backOpacity = 120;
  }

  // The longest time between two ticks of a 1 ms timer, less the 1 ms.
  QElapsedTimer clock;
  clock.start();
  auto processCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  qint64 lastTick = clock.nsecsElapsed(), longestGap = 0, lastCpu = threadCpu(), longestCpu = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed(), cpu = threadCpu();
    longestGap = std::max(longestGap, now - lastTick);
    longestCpu = std::max(longestCpu, cpu - lastCpu);
    lastTick = now;
    lastCpu = cpu;
  });

  std::printf("%-12s %10s %10s %10s %10s %12s %12s %10s %10s\n", "input", "open ms", "picture ms", "CPU ms", "PSNR ms",
              "GUI busy ms", "GUI CPU ms", "peak MiB", "kept MiB");
  for (int f = 3; f < argc; ++f) {
    ResetEngine(GlobalRun());
    gui::MainWindow window(s, GlobalRun());
    window.show();
    window.inputField()->setText(argv[f]);
    window.outFolderBox()->setEditText("/tmp/");
    app.processEvents();
    const double before = StatusMiB("VmRSS"), anonBefore = StatusMiB("RssAnon");
    ResetPeak();
    QElapsedTimer opened;
    opened.start();
    window.findChild<QAction*>("actionPreview")->trigger();
    gui::PreviewWindow* preview = window.previewWindow();
    RunUntil([&] { return preview->Settled(); });
    const double openMs = opened.nsecsElapsed() / 1e6;

    window.PreferencesCommand();
    auto* dialog = window.findChild<gui::PreferencesDialog*>("preferencesDialog");
    auto* offset = dialog->findChild<QLineEdit*>("Watermark/Text X Offset");
    QSpinBox* quality = nullptr;
    for (QSpinBox* spin : dialog->findChildren<QSpinBox*>())
      if (spin->objectName().endsWith("/JPG Quality#spin")) quality = spin;
    if (!offset || !quality) {
      std::fprintf(stderr, "no X offset or quality field\n");
      return 1;
    }
    std::vector<double> picture, pictureCpu, bytes;
    quint64 painted = 0;
    QObject::connect(preview, &gui::PreviewWindow::pictureShown, [&](quint64 g) { painted = g; });
    lastTick = clock.nsecsElapsed();
    lastCpu = threadCpu();
    longestGap = longestCpu = 0;
    ticker.start(1);
    for (int i = 1; i <= runs; ++i) {
      // Let the timer see an idle loop before each change.
      QElapsedTimer idle;
      idle.start();
      RunUntil([&] { return idle.elapsed() >= 100; });
      QElapsedTimer t;
      t.start();
      const qint64 cpu0 = processCpu();
      if (text)
        offset->setText(QString::number(10 + 25 * i));
      else
        quality->setValue(i % 2 ? 70 : 75);
      const quint64 generation = preview->requestedGeneration();
      RunUntil([&] { return painted == generation; });
      picture.push_back(t.nsecsElapsed() / 1e6);
      pictureCpu.push_back((processCpu() - cpu0) / 1e6);
      RunUntil([&] { return preview->Settled(); });
      bytes.push_back(t.nsecsElapsed() / 1e6);
    }
    ticker.stop();
    const double busyMs = std::max<qint64>(0, longestGap - 1000000) / 1e6;
    const QSize shown = preview->outputSize();
    char label[32];
    std::snprintf(label, sizeof label, "%dx%d", shown.width(), shown.height());
    dialog->reject();
    preview->close();
    // Peak: above what the window held before the preview opened; kept: what
    // is still resident above that once the render thread has ended.
    const double peak = StatusMiB("VmHWM") - before;
    RunUntil([] { return gui::PreviewRenderer::LiveThreads() == 0; });
    // The closed window is deleted as the event loop would delete it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.processEvents();
    const double kept = StatusMiB("VmRSS") - before;
    if (std::getenv("KEPT_DETAIL"))
      std::fprintf(stderr, "kept: %.1f MiB anonymous, %.1f MiB in mapped files\n", StatusMiB("RssAnon") - anonBefore,
                   kept - (StatusMiB("RssAnon") - anonBefore));
    std::printf("%-12s %10.0f %10.0f %10.0f %10.0f %12.1f %12.1f %10.0f %10.0f\n", label, openMs, Median(picture),
                Median(pictureCpu), Median(bytes), busyMs, longestCpu / 1e6, peak, kept);
    std::fflush(stdout);
  }
  return 0;
}
